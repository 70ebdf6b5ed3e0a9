#include "status_to_error.h"

#include "orvane_srv/orvane_srv_dll.h"

namespace orvane_srv {

int ErrorFromStatus(const grpc::Status& status) {
  switch (status.error_code()) {
    case grpc::StatusCode::UNAVAILABLE:
      return ORVANE_SRV_E_SERVICE_UNAVAILABLE;
    case grpc::StatusCode::DEADLINE_EXCEEDED:
      return ORVANE_SRV_E_TIMEOUT;
    // The server's RPC library answers INTERNAL to a request it cannot parse.
    case grpc::StatusCode::INTERNAL:
    case grpc::StatusCode::INVALID_ARGUMENT:
      return ORVANE_SRV_E_INVALID_DATA;
    case grpc::StatusCode::UNIMPLEMENTED:
      return ORVANE_SRV_E_NOT_IMPLEMENTED;
    default:
      return ORVANE_SRV_E_CALL_FAILED;
  }
}

}  // namespace orvane_srv
