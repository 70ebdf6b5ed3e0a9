// Existence queries: a three-way answer (present, absent, failed).
#include "sievra/sievra.h"

namespace {

// get(&object) is the kind's get-by-key call. The missing flag is written only on a decided
// answer; the returned object is always freed.
template <typename Object, typename Get>
DWORD QueryExistence(Get get, DWORD notFound, UINT32* missing) {
  Object* object = nullptr;
  const DWORD result = get(&object);
  if (object != nullptr) FwpmFreeMemory0(reinterpret_cast<void**>(&object));
  if (result == notFound) {
    *missing = 1;
    return ERROR_SUCCESS;
  }
  if (result == ERROR_SUCCESS) *missing = 0;
  return result;
}

}  // namespace

extern "C" {

DWORD SievraIsProviderRegistered(HANDLE engine, const GUID* key, UINT32* missing) {
  return QueryExistence<FWPM_PROVIDER0>(
      [&](FWPM_PROVIDER0** object) { return FwpmProviderGetByKey0(engine, key, object); },
      static_cast<DWORD>(FWP_E_PROVIDER_NOT_FOUND), missing);
}

DWORD SievraDoesSublayerExist(HANDLE engine, const GUID* key, UINT32* missing) {
  return QueryExistence<FWPM_SUBLAYER0>(
      [&](FWPM_SUBLAYER0** object) { return FwpmSubLayerGetByKey0(engine, key, object); },
      static_cast<DWORD>(FWP_E_SUBLAYER_NOT_FOUND), missing);
}

DWORD SievraDoesFilterExist(HANDLE engine, const GUID* key, UINT32* missing) {
  return QueryExistence<FWPM_FILTER0>(
      [&](FWPM_FILTER0** object) { return FwpmFilterGetByKey0(engine, key, object); },
      static_cast<DWORD>(FWP_E_FILTER_NOT_FOUND), missing);
}

DWORD SievraDoesProviderContextExist(HANDLE engine, const GUID* key, UINT32* missing) {
  return QueryExistence<FWPM_PROVIDER_CONTEXT1>(
      [&](FWPM_PROVIDER_CONTEXT1** object) {
        return FwpmProviderContextGetByKey1(engine, key, object);
      },
      static_cast<DWORD>(FWP_E_PROVIDER_CONTEXT_NOT_FOUND), missing);
}

DWORD SievraDoesCalloutExist(HANDLE engine, const GUID* key, UINT32* missing) {
  return QueryExistence<FWPM_CALLOUT0>(
      [&](FWPM_CALLOUT0** object) { return FwpmCalloutGetByKey0(engine, key, object); },
      static_cast<DWORD>(FWP_E_CALLOUT_NOT_FOUND), missing);
}

}  // extern "C"
