#include "access.h"

#include <algorithm>
#include <cstdlib>
#include <functional>

#include "win/svc.h"
#include "winsim/machine.h"

namespace winsim::sec {
namespace {

std::uint32_t MapGeneric(std::uint32_t mask, const GenericMapping& m) {
  if ((mask & GENERIC_READ) != 0) mask |= m.read;
  if ((mask & GENERIC_WRITE) != 0) mask |= m.write;
  if ((mask & GENERIC_EXECUTE) != 0) mask |= m.execute;
  if ((mask & GENERIC_ALL) != 0) mask |= m.all;
  return mask &
         ~static_cast<std::uint32_t>(GENERIC_READ | GENERIC_WRITE | GENERIC_EXECUTE | GENERIC_ALL);
}

bool Contains(const std::vector<Sid>& list, const Sid& sid) {
  return std::find(list.begin(), list.end(), sid) != list.end();
}

// Local accounts get a stable RID; the interactive user is the first one (1001).
Sid UserSid(const std::string& name) {
  Sid sid = *SidFromString("S-1-5-21-1004336348-1177238915-682003330-1001");
  if (name != kInteractiveUser) {
    sid.sub_authorities.back() =
        1002 + static_cast<std::uint32_t>(std::hash<std::string>{}(name) % 8000);
  }
  return sid;
}

}  // namespace

Token CurrentToken() {
  Token token;
  token.user_name = CurrentUser();
  if (token.user_name == kSystemUser) {
    token.user = LocalSystemSid();
    token.groups = {AdministratorsSid(), EveryoneSid(), AuthenticatedUsersSid()};
    return token;
  }
  token.user = UserSid(token.user_name);
  token.groups = {UsersSid(), InteractiveSid(), AuthenticatedUsersSid(), EveryoneSid()};
  const char* elevated = std::getenv("WINSIM_ELEVATED");
  if (elevated != nullptr && std::string(elevated) == "0") {
    token.deny_only.push_back(AdministratorsSid());
  } else {
    token.groups.push_back(AdministratorsSid());
  }
  return token;
}

GenericMapping ServiceMapping() {
  return {STANDARD_RIGHTS_READ | SERVICE_QUERY_CONFIG | SERVICE_QUERY_STATUS | SERVICE_INTERROGATE |
              SERVICE_ENUMERATE_DEPENDENTS,
          STANDARD_RIGHTS_WRITE | SERVICE_CHANGE_CONFIG,
          STANDARD_RIGHTS_EXECUTE | SERVICE_START | SERVICE_STOP | SERVICE_PAUSE_CONTINUE |
              SERVICE_USER_DEFINED_CONTROL,
          SERVICE_ALL_ACCESS};
}

GenericMapping ManagerMapping() {
  return {STANDARD_RIGHTS_READ | SC_MANAGER_ENUMERATE_SERVICE | SC_MANAGER_QUERY_LOCK_STATUS,
          STANDARD_RIGHTS_WRITE | SC_MANAGER_CREATE_SERVICE | SC_MANAGER_MODIFY_BOOT_CONFIG,
          STANDARD_RIGHTS_EXECUTE | SC_MANAGER_CONNECT | SC_MANAGER_LOCK, SC_MANAGER_ALL_ACCESS};
}

bool AccessCheck(const SecurityDescriptor& sd, const Token& token, std::uint32_t desired,
                 const GenericMapping& mapping, std::uint32_t* granted) {
  const bool maximum = (desired & MAXIMUM_ALLOWED) != 0;
  desired = MapGeneric(desired & ~static_cast<std::uint32_t>(MAXIMUM_ALLOWED), mapping);
  std::uint32_t allowed = 0;
  std::uint32_t denied = 0;
  if (!sd.dacl) {
    allowed = mapping.all | desired;
  } else {
    // The owner may always read and change the DACL.
    if (sd.owner && (*sd.owner == token.user || Contains(token.groups, *sd.owner)))
      allowed |= READ_CONTROL | WRITE_DAC;
    for (const Ace& ace : sd.dacl->aces) {
      if ((ace.flags & kInheritOnlyAce) != 0) continue;
      const bool member = ace.sid == token.user || Contains(token.groups, ace.sid);
      const std::uint32_t mask = MapGeneric(ace.mask, mapping) & ~(allowed | denied);
      if (ace.type == kAccessAllowedAce && member) {
        allowed |= mask;
      } else if (ace.type == kAccessDeniedAce && (member || Contains(token.deny_only, ace.sid))) {
        denied |= mask;
      }
    }
  }
  *granted = 0;
  if ((desired & ~allowed) != 0) return false;
  if (maximum && allowed == 0) return false;
  *granted = maximum ? allowed : desired;
  return true;
}

}  // namespace winsim::sec
