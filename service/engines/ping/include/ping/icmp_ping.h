// ICMP echo pings of WireGuard nodes: the request is read at once, the nodes are measured in
// the background (one detached thread per request; for more than one node a pool of 16
// workers), and every measured node is reported as UI message id 1 with its round-trip time.
#pragma once

#include <cstdint>
#include <map>
#include <string>

namespace Tamrel::vpn::wireguard {

// Time-out per echo attempt when the request gives none (or a negative one), in milliseconds;
// also the value reported for a node that did not answer.
inline constexpr std::uint32_t kDefaultPingTimeout = 65535;
inline constexpr unsigned kNoAnswer = 65535;

// The nodes (id -> host, the first node of an id wins) and the echo time-out of a ping request.
// False with `error` set (the text for the log) when the request is not usable.
struct IcmpPingRequest {
  std::map<int, std::string> nodes;
  std::uint32_t timeout = kDefaultPingTimeout;
};
bool ReadIcmpPingRequest(const std::string& text, IcmpPingRequest& request, std::string& error);

// 0 measurement started; 87 request not usable; 14 when the measuring thread cannot be made;
// 1115 the service is stopping.
int WireGuardPingNodes(std::string text);

// Body of the measuring thread: one node on this thread, more through a pool of 16 workers.
void ThreadProcPingNode(std::map<int, std::string> nodes, std::uint32_t timeout);

// Up to 2 echoes of one node; reports the round-trip time, 65535 when none came back. A host
// that is not a dotted IPv4 address is reported as 65535 without sending anything. Once the
// service is stopping, no echo is sent and nothing is reported.
void TaskPingNode(int id, std::string host, std::uint32_t timeout);

// UI message id 1: the node id and the value as unsigned decimal.
void CbPing(const char* id, int value);

}  // namespace Tamrel::vpn::wireguard
