// Umbrella for the Windows Filtering Platform management API (Fwpm*, FWP_*, FWPM_* and the
// FWP_E_* results). On Windows it is the SDK; elsewhere the simulated engine declares the same
// names.
#pragma once

#ifdef _WIN32
#include <winsock2.h>
#include <windows.h>
#include <fwpmu.h>
#include "win/fwp_compat.h"
#else
#include "win/sim/base.h"
#include "win/sim/fwp_types.h"
#include "win/sim/fwpm_types.h"
#include "win/sim/fwpm_guids.h"
#include "win/sim/fwpm_api.h"
#endif
