// Umbrella for the Win32 base API (types, errors, kernel objects, modules, strings).
// On Windows it is the SDK; elsewhere the simulated machine declares the same names.
#pragma once

#ifdef _WIN32
#include <winsock2.h>
#include <windows.h>
#include "win/mingw_compat.h"
#else
#include "win/sim/base.h"
#include "win/sim/kernel.h"
#include "win/sim/process.h"
#include "win/sim/perf_counter.h"
#endif
