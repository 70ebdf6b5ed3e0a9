// Umbrella for the shell API (known folders, COM task memory, shlwapi path helpers).
// On Windows it is the SDK; elsewhere the simulated machine declares the same names.
#pragma once

#include "win/windows.h"

#ifdef _WIN32
#include <objbase.h>
#include <shlobj.h>
#include <knownfolders.h>
#include <shlwapi.h>
#else
#include "win/sim/shell.h"
#endif
