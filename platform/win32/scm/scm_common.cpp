#include "scm_common.h"

#include <algorithm>

#include "access.h"
#include "sddl.h"
#include "service_db.h"

namespace winsim::scm {

sec::SecurityDescriptor ServiceDescriptor(const nlohmann::json& record) {
  sec::SecurityDescriptor sd;
  if (sec::ParseSddl(record.value("sddl", kDefaultServiceSddl), &sd) != 0) {
    sec::ParseSddl(kDefaultServiceSddl, &sd);
  }
  return sd;
}

void FillStatus(const nlohmann::json& record, SERVICE_STATUS* status) {
  status->dwServiceType = U32(record, "type");
  status->dwCurrentState = U32(record, "state");
  status->dwControlsAccepted = U32(record, "controls_accepted");
  status->dwWin32ExitCode = U32(record, "exit_code");
  status->dwServiceSpecificExitCode = U32(record, "service_exit_code");
  status->dwCheckPoint = U32(record, "checkpoint");
  status->dwWaitHint = U32(record, "wait_hint");
}

bool HoldsSecurityPrivilege() {
  const sec::Token token = sec::CurrentToken();
  return std::find(token.groups.begin(), token.groups.end(), sec::AdministratorsSid()) !=
         token.groups.end();
}

}  // namespace winsim::scm
