// Helpers shared by the service manager's API files.
#pragma once

#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "security_descriptor.h"
#include "win/svc.h"

namespace winsim::scm {

// Sets the last error and returns the failure value of the calling API.
inline BOOL Fail(DWORD error) {
  SetLastError(error);
  return FALSE;
}
inline SC_HANDLE FailHandle(DWORD error) {
  SetLastError(error);
  return nullptr;
}

// The descriptor Windows gives a new service.
inline constexpr const char* kDefaultServiceSddl =
    "O:SYG:SYD:(A;;CCLCSWRPWPDTLOCRRC;;;SY)(A;;CCDCLCSWRPWPDTLOCRSDRCWDWO;;;BA)"
    "(A;;CCLCSWLOCRRC;;;IU)(A;;CCLCSWLOCRRC;;;SU)S:(AU;FA;CCDCLCSWRPWPDTLOCRSDRCWDWO;;;WD)";
// The service manager's own descriptor: full control for SYSTEM and Administrators, connect,
// enumerate, query-lock and read-control for authenticated users.
inline constexpr const char* kManagerSddl =
    "O:SYG:SYD:(A;;0xf003f;;;SY)(A;;0xf003f;;;BA)"
    "(A;;CCLCRPRC;;;AU)";

sec::SecurityDescriptor ServiceDescriptor(const nlohmann::json& record);
void FillStatus(const nlohmann::json& record, SERVICE_STATUS* status);
// Requested rights that need a privilege rather than an ACE.
bool HoldsSecurityPrivilege();

}  // namespace winsim::scm
