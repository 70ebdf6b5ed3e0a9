// FilterLayer numbers and their WFP layer keys.
#pragma once

#include "win/windows.h"
#include "win/fwp.h"

namespace sievra {

// Throws std::invalid_argument("Invalid layer") for a number outside 0 to 7.
const GUID& GetLayerKey(UINT32 layer);

}  // namespace sievra
