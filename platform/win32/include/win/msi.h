// Umbrella for the Windows Installer API (msi.h). On Windows it is the SDK; elsewhere the
// simulated machine declares the same names.
#pragma once

#include "win/windows.h"

#ifdef _WIN32
#include <msi.h>
#else
#include "win/sim/msi.h"
#endif
