// Umbrella for ShellExecute (shellapi.h). On Windows it is the SDK; elsewhere the simulated
// machine declares the same names.
#pragma once

#include "win/windows.h"

#ifdef _WIN32
#include <shellapi.h>
#else
#include "win/sim/shellapi.h"
#include "win/sim/notify_icon.h"
#endif
