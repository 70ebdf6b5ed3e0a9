// Umbrella for the Remote Desktop Services session API.
// On Windows it is the SDK; elsewhere the simulated machine declares the same names.
#pragma once

#include "win/windows.h"

#ifdef _WIN32
#include <wtsapi32.h>
#else
#include "win/sim/wts.h"
#endif
