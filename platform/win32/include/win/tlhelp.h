// Umbrella for process snapshots (tlhelp32.h) and opening other processes to read their image
// path. On Windows it is the SDK; elsewhere the simulated machine declares the same names.
#pragma once

#include "win/windows.h"

#ifdef _WIN32
#include <tlhelp32.h>
#else
#include "win/sim/tlhelp.h"
#endif
