#include "wireguard/wireguard_control.h"

#include <plog/Log.h>

#include "win/windows.h"

namespace Tamrel::vpn::wireguard {

int WireGuardDisconnect() {
  PLOG_ERROR << "WireGuard is not available in this build; the tunnel is left as it is";
  return ERROR_NOT_SUPPORTED;
}

}  // namespace Tamrel::vpn::wireguard
