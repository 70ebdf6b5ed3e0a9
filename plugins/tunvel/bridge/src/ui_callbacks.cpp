#include "ui_callbacks.h"

#include "callback_slot.h"
#include "orvane_srv/orvane_srv_dll.h"

namespace orvane_srv {
namespace {

// Kept for the process: a call-back thread may still be leaving a slot during exit.
CallbackSlot<OrvaneSrvPingResultCallback>& PingResultSlot() {
  static auto* slot = new CallbackSlot<OrvaneSrvPingResultCallback>;
  return *slot;
}

CallbackSlot<OrvaneSrvVpnDisconnectCallback>& VpnDisconnectSlot() {
  static auto* slot = new CallbackSlot<OrvaneSrvVpnDisconnectCallback>;
  return *slot;
}

}  // namespace

int SetUiCallback(int kind, void* callback) {
  switch (kind) {
    case ORVANE_SRV_CB_PING_RESULT:
      PingResultSlot().Set(reinterpret_cast<OrvaneSrvPingResultCallback>(callback));
      return 0;
    case ORVANE_SRV_CB_VPN_DISCONNECT:
      VpnDisconnectSlot().Set(reinterpret_cast<OrvaneSrvVpnDisconnectCallback>(callback));
      return 0;
    default:
      return ORVANE_SRV_E_INVALID_ARGUMENT;
  }
}

bool CallPingResult(const std::string& id, int ping) {
  return PingResultSlot().Call(id.c_str(), ping);
}

bool CallVpnDisconnect(const std::string& session_id) {
  return VpnDisconnectSlot().Call(session_id.c_str());
}

}  // namespace orvane_srv
