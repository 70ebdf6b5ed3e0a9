// Keys made in the service: UuidCreate's local-only status (1824) is still a usable key.
#pragma once

#include "win/rpc.h"

namespace Tamrel::NetworkFilter {

// UuidCreate's status; *key holds a usable key when KeyMade(status).
inline RPC_STATUS MakeKey(GUID* key) { return UuidCreate(key); }
inline bool KeyMade(RPC_STATUS status) {
  return status == RPC_S_OK || status == RPC_S_UUID_LOCAL_ONLY;
}

}  // namespace Tamrel::NetworkFilter
