// Process-local SC_HANDLE objects: what the handle names and which rights it was granted.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "win/svc.h"

namespace winsim::scm {

struct HandleInfo {
  bool is_service = false;
  std::uint32_t granted = 0;
  std::string key;  // the service's database key
};

SC_HANDLE NewHandle(HandleInfo info);
// nullopt when the handle is not a live handle of this process.
std::optional<HandleInfo> LookupHandle(SC_HANDLE handle);
std::optional<HandleInfo> ReleaseHandle(SC_HANDLE handle);

}  // namespace winsim::scm
