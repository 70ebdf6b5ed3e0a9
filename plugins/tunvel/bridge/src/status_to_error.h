// The bridge's result codes for RPC failures: Windows error numbers, as the plugin expects.
#pragma once

#include <grpcpp/support/status.h>

namespace orvane_srv {

// The *ec for a call that ended with `status` without a reply; never 0.
int ErrorFromStatus(const grpc::Status& status);

}  // namespace orvane_srv
