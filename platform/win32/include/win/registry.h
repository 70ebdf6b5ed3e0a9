// Umbrella for the registry API (winreg.h). On Windows it is the SDK; elsewhere the simulated
// machine declares the same names.
#pragma once

#include "win/windows.h"

#ifndef _WIN32
#include "win/sim/registry.h"
#endif
