// Which condition fields each layer offers and which value types each field takes, as the
// engine checks them when a filter is added.
#pragma once

#include "model.h"
#include "win/sim/base.h"

namespace winsim::wfp {

// ERROR_SUCCESS, FWP_E_CONDITION_NOT_FOUND for a field the layer (or the engine) does not offer,
// or FWP_E_TYPE_MISMATCH for a value of a type the field does not take.
DWORD CheckConditionAtLayer(const GUID& layer, const Condition& condition);

}  // namespace winsim::wfp
