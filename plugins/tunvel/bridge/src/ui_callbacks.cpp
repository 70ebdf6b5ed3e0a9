#include "ui_callbacks.h"

#include <atomic>

#include "orvane_srv/orvane_srv_dll.h"

namespace orvane_srv {
namespace {

std::atomic<OrvaneSrvPingResultCallback> ping_result_callback{nullptr};
std::atomic<OrvaneSrvVpnDisconnectCallback> vpn_disconnect_callback{nullptr};

}  // namespace

int SetUiCallback(int kind, void* callback) {
  switch (kind) {
    case ORVANE_SRV_CB_PING_RESULT:
      ping_result_callback = reinterpret_cast<OrvaneSrvPingResultCallback>(callback);
      return 0;
    case ORVANE_SRV_CB_VPN_DISCONNECT:
      vpn_disconnect_callback = reinterpret_cast<OrvaneSrvVpnDisconnectCallback>(callback);
      return 0;
    default:
      return ORVANE_SRV_E_INVALID_ARGUMENT;
  }
}

bool CallPingResult(const std::string& id, int ping) {
  const OrvaneSrvPingResultCallback callback = ping_result_callback.load();
  if (callback == nullptr) return false;
  callback(id.c_str(), ping);
  return true;
}

bool CallVpnDisconnect(const std::string& session_id) {
  const OrvaneSrvVpnDisconnectCallback callback = vpn_disconnect_callback.load();
  if (callback == nullptr) return false;
  callback(session_id.c_str());
  return true;
}

}  // namespace orvane_srv
