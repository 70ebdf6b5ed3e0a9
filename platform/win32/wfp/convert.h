// Conversions between the management API's structures and the engine's records: reading a
// caller's structure checks it as the engine does; writing one allocates a block that
// FwpmFreeMemory0 releases.
#pragma once

#include "model.h"
#include "win/sim/fwpm_types.h"

namespace winsim::wfp {

DWORD ReadDisplay(const FWPM_DISPLAY_DATA0& in, Display* out);
DWORD ReadBlob(const FWP_BYTE_BLOB& in, Bytes* out);
DWORD ReadValue(const FWP_VALUE0& in, Value* out);
DWORD ReadConditionValue(const FWP_CONDITION_VALUE0& in, Value* out);
DWORD ReadCondition(const FWPM_FILTER_CONDITION0& in, Condition* out);

FWPM_PROVIDER0* NewProvider(const Provider& p);
FWPM_SUBLAYER0* NewSubLayer(const SubLayer& s);
FWPM_CALLOUT0* NewCallout(const Callout& c);
FWPM_PROVIDER_CONTEXT1* NewProviderContext(const ProviderContext& c);
FWPM_FILTER0* NewFilter(const Filter& f);
FWPM_FILTER0** NewFilterArray(const std::vector<std::shared_ptr<const Filter>>& items);
FWPM_CALLOUT0** NewCalloutArray(const std::vector<std::shared_ptr<const Callout>>& items);
FWP_BYTE_BLOB* NewBlob(const Bytes& bytes);

// FwpmFreeMemory0's side: false for a pointer the engine did not hand out.
bool ReleaseBlock(void* p);
std::size_t BlockCount();

}  // namespace winsim::wfp
