// The layers the simulated engine knows, and readable names for layers and condition fields.
#pragma once

#include "win/sim/base.h"

namespace winsim::wfp {

// The documented name of a known layer ("FWPM_LAYER_ALE_AUTH_CONNECT_V4"), or null.
const char* LayerName(const GUID& layer);
inline bool IsKnownLayer(const GUID& layer) { return LayerName(layer) != nullptr; }
// The known layer of that documented name ("FWPM_LAYER_ALE_AUTH_CONNECT_V4"), or null.
const GUID* LayerByName(const char* name);
// The documented name of a known condition field, or null.
const char* ConditionFieldName(const GUID& field);

}  // namespace winsim::wfp
