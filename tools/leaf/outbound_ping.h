// leaf_ping: the time to open a TCP connection to each tagged outbound's server.
#pragma once

#include <cstdint>

#include "leaf/leaf_api.h"

namespace leaf_standin {

// The value reported for an outbound that could not be reached: the service's value for a node
// that did not answer.
inline constexpr std::int32_t kUnreachable = 65535;

// Reports every tag of the comma-separated `tags` once, through `callback`, with the connect
// time in milliseconds or kUnreachable; measures at most `parallel` outbounds at a time (at
// least one). Returns when all are reported: 0, or kConfigUnusable when the configuration is
// not JSON (every tag is then reported unreachable).
std::int32_t Ping(const char* config, const char* tags, std::int32_t parallel,
                  Tamrel::vpn::Leaf::LeafPingCallback callback);

}  // namespace leaf_standin
