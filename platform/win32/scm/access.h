// Who the calling process is and what a security descriptor grants it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "security_descriptor.h"

namespace winsim::sec {

struct Token {
  std::string user_name;
  Sid user;
  std::vector<Sid> groups;     // enabled groups
  std::vector<Sid> deny_only;  // match deny ACEs only (Administrators in a filtered token)
};

// The token of this process: SYSTEM, or an interactive user who is an elevated administrator
// unless WINSIM_ELEVATED=0 (see winsim/scm_hooks.h).
Token CurrentToken();

struct GenericMapping {
  std::uint32_t read, write, execute, all;
};
GenericMapping ServiceMapping();
GenericMapping ManagerMapping();

// Windows' DACL walk: ACEs in order, the first deny or allow for a bit decides; no DACL grants
// all. MAXIMUM_ALLOWED asks for everything that is granted. Returns true when every asked right
// is granted and writes the granted rights.
bool AccessCheck(const SecurityDescriptor& sd, const Token& token, std::uint32_t desired,
                 const GenericMapping& mapping, std::uint32_t* granted);

}  // namespace winsim::sec
