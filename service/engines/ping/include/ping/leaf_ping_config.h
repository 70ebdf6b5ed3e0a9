// The ping request ({"nodes": [{"id", "host", "protocolType"}...], "password", "port",
// "timeout"}) read for the leaf engine's ping entry point. Each function parses the text afresh
// and keeps no state.
#pragma once

#include <string>

namespace vpn::ping {

// How the request's nodes are measured: the "protocolType" of the first node object that has
// one (4 through leaf, 1 by ICMP echo); 0 when none has one or the text is unreadable.
int GetPingCfgProtocol(const std::string& text);

// The leaf ping configuration: {"log":{"level":"trace"},"outbounds":[...]} with a TLS, a
// trojan and a chain outbound per node that has "host" and "id", compact with sorted members.
// Values are escaped, so no id, host or password can change the document's structure. Empty
// when no node qualifies or an error comes before the first node is complete.
std::string LeafPingConfig(const std::string& text);

// The nodes' ids joined with ","; empty when no node has an "id" or on any error.
std::string LeafPingTagsConfig(const std::string& text);

// True when some node's "id" is a text holding ",": the tags list would split it into tags
// of other nodes. False for a request that cannot be read (the builders above report that).
bool HasIdWithComma(const std::string& text);

}  // namespace vpn::ping
