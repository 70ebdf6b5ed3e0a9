#include "ui_delivery.h"

#include <charconv>
#include <cstdint>
#include <string>

#include "orvane_srv/orvane_srv_dll.h"
#include "ui_callbacks.h"

namespace orvane_srv {
namespace {

constexpr int kPingResult = 1;
constexpr int kTunnelStopped = 2;
// Reply ec when no callback of the message's kind is registered; the service ignores replies.
constexpr int kNoCallback = 1168;  // ERROR_NOT_FOUND

// message2 of a ping result: an unsigned 32-bit decimal, handed on as the int of the same bits.
bool ParsePingValue(const std::string& text, int& value) {
  std::uint32_t parsed = 0;
  const char* end = text.data() + text.size();
  const auto [last, error] = std::from_chars(text.data(), end, parsed);
  if (text.empty() || error != std::errc() || last != end) return false;
  value = static_cast<int>(parsed);
  return true;
}

// The callbacks take C texts: an id with a zero byte inside would arrive cut short, as another id.
bool IsCText(const std::string& text) { return text.find('\0') == std::string::npos; }

}  // namespace

int DeliverUiRequest(const OrvaneSrvWire::UiRequest& request) {
  switch (request.id()) {
    case kPingResult: {
      int ping = 0;
      if (!IsCText(request.message()) || !ParsePingValue(request.message2(), ping))
        return ORVANE_SRV_E_INVALID_ARGUMENT;
      return CallPingResult(request.message(), ping) ? 0 : kNoCallback;
    }
    case kTunnelStopped:
      if (!IsCText(request.message())) return ORVANE_SRV_E_INVALID_ARGUMENT;
      return CallVpnDisconnect(request.message()) ? 0 : kNoCallback;
    default:
      return ORVANE_SRV_E_INVALID_ARGUMENT;
  }
}

}  // namespace orvane_srv
