// Filtering-engine declarations documented for the Windows SDK that mingw-w64's headers lack:
// the object flags and the layer, sublayer and condition-field GUIDs. Windows builds only.
#pragma once

#include "win/sim/fwpm_flags.h"
#include "win/sim/fwpm_guids.h"
