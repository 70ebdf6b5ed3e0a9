// Bytes as the service's call-back message, delivered to callbacks that check what arrives: the
// node or session id unchanged, the ping value the decimal names. The callbacks are replaced now
// and then, so delivery also runs across a change of the slot.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "orvane_srv/orvane_srv_dll.h"
#include "orvane_srv_wire.pb.h"
#include "ui_callbacks.h"
#include "ui_delivery.h"

namespace {

const OrvaneSrvWire::UiRequest* g_request = nullptr;
int g_calls = 0;

int OnPing(const char* id, int ping) {
  ++g_calls;
  if (g_request->id() != 1 || id != g_request->message()) __builtin_trap();
  if (std::to_string(static_cast<std::uint32_t>(ping)) != g_request->message2()) {
    // Only a decimal with leading zeros names its value in another spelling.
    if (g_request->message2().find_first_not_of('0') == 0) __builtin_trap();
  }
  return 1;
}

int OnDisconnect(const char* session_id) {
  ++g_calls;
  if (g_request->id() != 2 || session_id != g_request->message()) __builtin_trap();
  return 1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // The first byte picks which callbacks are registered.
  const std::uint8_t registered = data[0];
  orvane_srv::SetUiCallback(ORVANE_SRV_CB_PING_RESULT,
                            (registered & 1) ? reinterpret_cast<void*>(&OnPing) : nullptr);
  orvane_srv::SetUiCallback(ORVANE_SRV_CB_VPN_DISCONNECT,
                            (registered & 2) ? reinterpret_cast<void*>(&OnDisconnect) : nullptr);
  OrvaneSrvWire::UiRequest request;
  if (!request.ParseFromArray(data + 1, static_cast<int>(size - 1))) return 0;
  g_request = &request;
  g_calls = 0;
  const int ec = orvane_srv::DeliverUiRequest(request);
  const bool has_callback =
      (request.id() == 1 && (registered & 1)) || (request.id() == 2 && (registered & 2));
  if (ec == 0 ? (g_calls != 1 || !has_callback) : g_calls != 0) __builtin_trap();
  if (ec == 1168 && has_callback) __builtin_trap();
  return 0;
}
