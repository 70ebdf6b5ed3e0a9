// Condition matching of the simulated engine: a filter's conditions against the values a layer
// offers for one classification.
#pragma once

#include <map>

#include "model.h"

namespace winsim::wfp {

// The incoming values of one classification, by condition field.
using FieldValues = std::map<GUID, Value, GuidLess>;

// As WFP documents it: conditions on the same field are OR'ed, different fields AND'ed; a filter
// without conditions matches everything.
bool FilterMatches(const Filter& filter, const FieldValues& values);

// One condition against one incoming value. The engine evaluates integers (all comparisons,
// ranges and flag tests), address-and-mask forms (equal, not equal), 16-byte arrays and blobs
// (equal, not equal). Anything else (security descriptors, SIDs, strings, prefix matches) is not
// modelled and never matches; no rule of this product uses them.
bool ConditionMatches(const Condition& condition, const Value& incoming);

}  // namespace winsim::wfp
