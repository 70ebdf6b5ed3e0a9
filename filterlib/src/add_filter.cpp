#include "add_filter.h"

#include <stdexcept>

#include "layers.h"
#include "object_key.h"

namespace sievra {

namespace {

constexpr UINT32 kMaxWeight = 15;

void ApplyAction(UINT32 action, const GUID* calloutKey, FilterSettings& settings) {
  switch (action) {
    case 0:
      settings.action.type = FWP_ACTION_BLOCK;
      break;
    case 1:
      settings.action.type = FWP_ACTION_BLOCK;
      settings.flags |= FWPM_FILTER_FLAG_CLEAR_ACTION_RIGHT;
      break;
    case 2:
      settings.action.type = FWP_ACTION_PERMIT;
      break;
    case 3:
      settings.action.type = FWP_ACTION_PERMIT;
      settings.flags |= FWPM_FILTER_FLAG_CLEAR_ACTION_RIGHT;
      break;
    case 4:
      // A callout action has no meaning without its callout.
      if (calloutKey == nullptr) throw std::invalid_argument("Invalid action");
      settings.action.type = FWP_ACTION_CALLOUT_TERMINATING;
      settings.action.calloutKey = *calloutKey;
      break;
    default:
      throw std::invalid_argument("Invalid action");
  }
}

void ApplyWeight(UINT32 weight, FilterSettings& settings) {
  if (weight > kMaxWeight) throw std::out_of_range("Weight is out of range");
  settings.weight.type = FWP_UINT8;
  settings.weight.uint8 = static_cast<UINT8>(weight);
}

}  // namespace

DWORD AddFilter(HANDLE engine, const GUID* providerKey, const GUID* subLayerKey,
                const FWPM_DISPLAY_DATA0* display, UINT32 layer, UINT32 action, UINT32 weight,
                const GUID* calloutKey, const GUID* providerContextKey,
                const std::vector<condition::Condition>& conditions, BOOL persistent, GUID* key) {
  FilterSettings settings;
  ApplyAction(action, calloutKey, settings);
  ApplyWeight(weight, settings);
  if (persistent) settings.flags |= FWPM_FILTER_FLAG_PERSISTENT;
  settings.conditions = conditions;

  const GUID& layerKey = GetLayerKey(layer);
  std::vector<FWPM_FILTER_CONDITION0> wfpConditions;
  wfpConditions.reserve(settings.conditions.size());
  for (const condition::Condition& condition : settings.conditions) {
    wfpConditions.push_back(condition.toFilterCondition());
  }
  const GUID filterKey = TakeKey(*key);

  FWPM_FILTER0 filter{};
  filter.filterKey = filterKey;
  filter.displayData = *display;
  filter.flags = settings.flags;
  if (providerContextKey != nullptr && !IsZeroKey(*providerContextKey)) {
    filter.flags |= FWPM_FILTER_FLAG_HAS_PROVIDER_CONTEXT;
    filter.providerContextKey = *providerContextKey;
  }
  filter.providerKey = const_cast<GUID*>(providerKey);
  filter.layerKey = layerKey;
  filter.subLayerKey = *subLayerKey;
  filter.weight = settings.weight;
  filter.numFilterConditions = static_cast<UINT32>(wfpConditions.size());
  filter.filterCondition = wfpConditions.empty() ? nullptr : wfpConditions.data();
  filter.action = settings.action;

  UINT64 filterId = 0;
  const DWORD result = FwpmFilterAdd0(engine, &filter, nullptr, &filterId);
  if (result == ERROR_SUCCESS) *key = filterKey;
  return result;
}

}  // namespace sievra
