#include "wireguard/wireguard_control.h"

#include <plog/Log.h>

#include "win/windows.h"

namespace Tamrel::vpn::wireguard {

int WireGuardConnect(std::string, std::string) {
  PLOG_ERROR << "WireGuard is not available in this build; no tunnel is brought up";
  return ERROR_NOT_SUPPORTED;
}

int WireGuardDisconnect() {
  PLOG_ERROR << "WireGuard is not available in this build; the tunnel is left as it is";
  return ERROR_NOT_SUPPORTED;
}

}  // namespace Tamrel::vpn::wireguard
