// Umbrella for the service control manager API and service security descriptors.
// On Windows it is the SDK; elsewhere the simulated machine declares the same names.
#pragma once

#include "win/windows.h"

#ifdef _WIN32
#include <winsvc.h>
#include <sddl.h>
#else
#include "win/sim/security.h"
#include "win/sim/svc.h"
#endif
