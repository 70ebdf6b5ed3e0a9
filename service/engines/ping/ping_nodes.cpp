#include "ping/ping_nodes.h"

#include <plog/Log.h>

#include "win/windows.h"

namespace vpn::ping {

int GetPingCfgProtocol(const std::string&) {
  PLOG_ERROR << "node pings are not available in this build";
  return ERROR_NOT_SUPPORTED;
}

std::string LeafPingConfig(const std::string&) { return {}; }

std::string LeafPingTagsConfig(const std::string&) { return {}; }

}  // namespace vpn::ping

namespace Tamrel::vpn::wireguard {

int WireGuardPingNodes(const std::string&) {
  PLOG_ERROR << "WireGuard node pings are not available in this build";
  return ERROR_NOT_SUPPORTED;
}

}  // namespace Tamrel::vpn::wireguard
