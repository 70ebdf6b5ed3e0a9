// SDDL text <-> security descriptor, for the subset services use: owner, group, DACL and SACL
// with allow, deny and audit ACEs, the service and standard rights letters, hex masks, and the
// trustees SY BA BU IU AU WD SU or S-1-... SIDs.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "security_descriptor.h"

namespace winsim::sec {

// Returns 0 or a Windows error number (ERROR_INVALID_PARAMETER for malformed text).
std::uint32_t ParseSddl(std::string_view text, SecurityDescriptor* out);
// parts: OWNER/GROUP/DACL/SACL_SECURITY_INFORMATION bits.
std::string FormatSddl(const SecurityDescriptor& sd, std::uint32_t parts);

}  // namespace winsim::sec
