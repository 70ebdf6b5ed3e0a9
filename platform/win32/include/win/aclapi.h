// Umbrella for file security: named-object security (aclapi.h), SDDL conversion (sddl.h) and
// the ACL, ACE and SID readers. On Windows it is the SDK; elsewhere the simulated machine
// declares the same names.
#pragma once

#include "win/windows.h"

#ifdef _WIN32
#include <aclapi.h>
#include <sddl.h>
#else
#include "win/sim/aclapi.h"
#include "win/sim/security.h"
#endif
