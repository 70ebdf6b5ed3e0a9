// RemoveWfpObjects: the persistent provider, sublayer, filters and callouts the service made.
#include "caldrix/caldrix.h"
#include "firewall/permanent_keys.h"
#include "wfp_handles.h"

namespace {

using caldrix::EnumHandle;
using Tamrel::Service::Firewall::kPermanentProviderKey;
using Tamrel::Service::Firewall::kPermanentSublayerKey;

DWORD DestroyFilterEnum(HANDLE engine, HANDLE handle) {
  return FwpmFilterDestroyEnumHandle0(engine, handle);
}
DWORD DestroyCalloutEnum(HANDLE engine, HANDLE handle) {
  return FwpmCalloutDestroyEnumHandle0(engine, handle);
}

bool OfPermanentProvider(const GUID* provider_key) {
  return provider_key != nullptr && *provider_key == kPermanentProviderKey;
}

// Deletes the provider's filters in the persistent sublayer, one entry per enumeration call;
// a filter that cannot be deleted is skipped. The enumeration's result.
DWORD DeleteSublayerFilters(HANDLE engine) {
  EnumHandle<DestroyFilterEnum> enumeration(engine);
  if (DWORD r = FwpmFilterCreateEnumHandle0(engine, nullptr, enumeration.out()); r != 0) return r;
  for (;;) {
    FWPM_FILTER0** entries = nullptr;
    UINT32 returned = 0;
    const DWORD r = FwpmFilterEnum0(engine, enumeration.get(), 1, &entries, &returned);
    if (r == ERROR_SUCCESS && returned == 1 && OfPermanentProvider(entries[0]->providerKey) &&
        entries[0]->subLayerKey == kPermanentSublayerKey) {
      FwpmFilterDeleteByKey0(engine, &entries[0]->filterKey);
    }
    if (entries != nullptr) FwpmFreeMemory0(reinterpret_cast<void**>(&entries));
    if (r != ERROR_SUCCESS || returned == 0) return r;
  }
}

// Deletes every callout of the provider, as above.
DWORD DeleteCallouts(HANDLE engine) {
  GUID provider = kPermanentProviderKey;
  FWPM_CALLOUT_ENUM_TEMPLATE0 filter{};
  filter.providerKey = &provider;
  EnumHandle<DestroyCalloutEnum> enumeration(engine);
  if (DWORD r = FwpmCalloutCreateEnumHandle0(engine, &filter, enumeration.out()); r != 0) return r;
  for (;;) {
    FWPM_CALLOUT0** entries = nullptr;
    UINT32 returned = 0;
    const DWORD r = FwpmCalloutEnum0(engine, enumeration.get(), 1, &entries, &returned);
    if (r == ERROR_SUCCESS && returned == 1 && OfPermanentProvider(entries[0]->providerKey)) {
      FwpmCalloutDeleteByKey0(engine, &entries[0]->calloutKey);
    }
    if (entries != nullptr) FwpmFreeMemory0(reinterpret_cast<void**>(&entries));
    if (r != ERROR_SUCCESS || returned == 0) return r;
  }
}

}  // namespace

extern "C" DWORD __cdecl RemoveWfpObjects(void) {
  caldrix::EngineSession session;
  if (DWORD r = session.Open(); r != ERROR_SUCCESS) return r;
  // Without a transaction the deletions would not be one change: report instead of going on.
  caldrix::EngineTransaction transaction(session.get());
  if (transaction.begun() != ERROR_SUCCESS) return transaction.begun();

  // Failures below leave through the transaction's scope, which aborts it.
  if (DWORD r = DeleteSublayerFilters(session.get()); r != ERROR_SUCCESS) return r;
  if (DWORD r = DeleteCallouts(session.get()); r != ERROR_SUCCESS) return r;
  const DWORD sublayer = FwpmSubLayerDeleteByKey0(session.get(), &kPermanentSublayerKey);
  if (sublayer != ERROR_SUCCESS && sublayer != static_cast<DWORD>(FWP_E_SUBLAYER_NOT_FOUND)) {
    return sublayer;
  }
  const DWORD provider = FwpmProviderDeleteByKey0(session.get(), &kPermanentProviderKey);

  // A refused commit leaves every object in place: that must not read as success.
  if (DWORD r = transaction.Commit(); r != ERROR_SUCCESS) return r;
  return provider == static_cast<DWORD>(FWP_E_PROVIDER_NOT_FOUND) ? ERROR_SUCCESS : provider;
}
