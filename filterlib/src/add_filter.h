// The shared core of the filter builders.
#pragma once

#include <vector>

#include "condition.h"
#include "win/windows.h"
#include "win/fwp.h"

namespace sievra {

// What AddFilter makes of its action, weight and persistent arguments.
struct FilterSettings {
  FilterSettings() { action.type = FWP_ACTION_PERMIT; }

  FWPM_ACTION0 action{};
  UINT32 flags = 0;
  FWP_VALUE0 weight{};
  std::vector<condition::Condition> conditions;
};

// Checks, in this order: action ("Invalid action", also for action 4 without a callout key),
// weight ("Weight is out of range"), layer ("Invalid layer"), key creation ("Failed to create
// GUID"); then FwpmFilterAdd0, whose result it returns. The key is written back only on success.
DWORD AddFilter(HANDLE engine, const GUID* providerKey, const GUID* subLayerKey,
                const FWPM_DISPLAY_DATA0* display, UINT32 layer, UINT32 action, UINT32 weight,
                const GUID* calloutKey, const GUID* providerContextKey,
                const std::vector<condition::Condition>& conditions, BOOL persistent, GUID* key);

}  // namespace sievra
