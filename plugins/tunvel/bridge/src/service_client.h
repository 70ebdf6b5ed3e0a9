// Client of the service's OrvaneChannel.VpnService on the loopback port.
#pragma once

#include <chrono>
#include <optional>
#include <string>

namespace orvane_srv {

// The outcome of one call: `status` is the gRPC status code (0 when the service answered);
// `ec` is the reply's ec, or the bridge's error for a failed call.
struct CallResult {
  int status;
  int ec;
};

// One blocking unary call of "/OrvaneChannel.VpnService/<method>" with an OrvaneChannel
// CommonRequest {id, config}; no deadline when `deadline` is empty.
CallResult CallWithRequest(const std::string& method, int id, std::string config,
                           std::optional<std::chrono::milliseconds> deadline);

// One blocking unary call of a method whose request is google.protobuf.Empty.
CallResult CallWithoutArguments(const std::string& method,
                                std::optional<std::chrono::milliseconds> deadline);

}  // namespace orvane_srv
