// The bridge's eight exports: argument checks, then the service client or the call-back server.
#include <chrono>
#include <optional>
#include <string>

#include "orvane_srv/orvane_srv_dll.h"
#include "service_client.h"
#include "ui_callbacks.h"
#include "ui_server.h"

namespace {

using std::chrono::milliseconds;

constexpr milliseconds kTunnelCallDeadline{30000};  // StartVpn, ReloadVpn
constexpr milliseconds kShortCallDeadline{10000};   // PingVpnNodes, UniversalMessage
constexpr int kArgumentsRefused = -1;

// Copies the caller's bytes; false when they cannot be read.
bool TextFrom(const char* text, int length, std::string& out) {
  if (length < 0 || (text == nullptr && length != 0)) return false;
  out.assign(text == nullptr ? "" : text, static_cast<std::size_t>(length));
  return true;
}

int Report(const orvane_srv::CallResult& result, int* ec) {
  *ec = result.ec;
  return result.status;
}

int TextCall(const char* method, int id, const char* text, int length, int* ec,
             milliseconds deadline) {
  if (ec == nullptr) return kArgumentsRefused;
  std::string config;
  if (!TextFrom(text, length, config)) {
    *ec = ORVANE_SRV_E_INVALID_ARGUMENT;
    return kArgumentsRefused;
  }
  return Report(orvane_srv::CallWithRequest(method, id, std::move(config), deadline), ec);
}

}  // namespace

extern "C" {

int RegisterCb(int kind, void* callback) { return orvane_srv::SetUiCallback(kind, callback); }

int UiRpcInit(void) { return orvane_srv::StartUiServer(); }

int UiRpcStop(void) {
  orvane_srv::StopUiServer();
  return 0;
}

int StartVpn(const char* text, int length, int* ec) {
  return TextCall("StartVpn", 0, text, length, ec, kTunnelCallDeadline);
}

int ReloadVpn(const char* text, int length, int* ec) {
  return TextCall("ReloadVpn", 0, text, length, ec, kTunnelCallDeadline);
}

int PingVpnNodes(const char* text, int length, int* ec) {
  return TextCall("PingVpnNodes", 0, text, length, ec, kShortCallDeadline);
}

int StopVpn(int* ec) {
  if (ec == nullptr) return kArgumentsRefused;
  // No deadline: the service holds the call until the tunnel has ended, however long that takes.
  return Report(orvane_srv::CallWithoutArguments("StopVpn", std::nullopt), ec);
}

int UniversalMessage(int type, const char* text, int length, int* ec) {
  return TextCall("UniversalMessage", type, text, length, ec, kShortCallDeadline);
}

}  // extern "C"
