// Node pings asked for by PingVpnNodes: the ping request read for the leaf engine, and the ICMP
// pings of WireGuard nodes. Results reach the user interface later as UI message id 1.
#pragma once

#include <string>

namespace vpn::ping {

// How the request's nodes are measured: 4 through leaf, 1 by ICMP echo, 0 when no node names a
// protocol or the text is unreadable; ERROR_NOT_SUPPORTED (50) while this build carries no
// node pings.
int GetPingCfgProtocol(const std::string& text);

// The leaf engine's ping configuration (JSON) for the request's nodes; empty on any problem.
std::string LeafPingConfig(const std::string& text);

// The comma-separated outbound tags to measure; empty on any problem.
std::string LeafPingTagsConfig(const std::string& text);

}  // namespace vpn::ping

namespace Tamrel::vpn::wireguard {

// Starts ICMP pings of the request's nodes. 0 started; 87 request not usable;
// ERROR_NOT_SUPPORTED (50) while this build carries no node pings.
int WireGuardPingNodes(const std::string& text);

}  // namespace Tamrel::vpn::wireguard
