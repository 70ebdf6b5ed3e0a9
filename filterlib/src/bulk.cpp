// Bulk operations: walk every filter (or the provider's callouts) one entry per call.
#include <cwchar>

#include "sievra/sievra.h"

namespace {

// Owns one enumeration handle of an engine; destroy is the kind's Fwpm*DestroyEnumHandle0.
template <DWORD (*Destroy)(HANDLE, HANDLE)>
class EnumHandle {
 public:
  explicit EnumHandle(HANDLE engine) : engine_(engine) {}
  ~EnumHandle() {
    if (handle_ != nullptr) Destroy(engine_, handle_);
  }
  EnumHandle(const EnumHandle&) = delete;
  EnumHandle& operator=(const EnumHandle&) = delete;

  HANDLE* out() { return &handle_; }
  HANDLE get() const { return handle_; }

 private:
  HANDLE engine_;
  HANDLE handle_ = nullptr;
};

DWORD DestroyFilterEnum(HANDLE engine, HANDLE handle) {
  return FwpmFilterDestroyEnumHandle0(engine, handle);
}
DWORD DestroyCalloutEnum(HANDLE engine, HANDLE handle) {
  return FwpmCalloutDestroyEnumHandle0(engine, handle);
}

// Calls visit(filter) for every filter of the system; the result of the enumeration.
template <typename Visit>
DWORD ForEachFilter(HANDLE engine, Visit visit) {
  EnumHandle<DestroyFilterEnum> enumeration(engine);
  DWORD result = FwpmFilterCreateEnumHandle0(engine, nullptr, enumeration.out());
  if (result != ERROR_SUCCESS) return result;
  for (;;) {
    FWPM_FILTER0** entries = nullptr;
    UINT32 returned = 0;
    result = FwpmFilterEnum0(engine, enumeration.get(), 1, &entries, &returned);
    if (result != ERROR_SUCCESS || returned == 0) {
      if (entries != nullptr) FwpmFreeMemory0(reinterpret_cast<void**>(&entries));
      return result;
    }
    visit(*entries[0]);
    FwpmFreeMemory0(reinterpret_cast<void**>(&entries));
  }
}

bool InSublayer(const FWPM_FILTER0& filter, const GUID* providerKey, const GUID* subLayerKey) {
  return filter.providerKey != nullptr && *filter.providerKey == *providerKey &&
         filter.subLayerKey == *subLayerKey;
}

bool NamedExactly(const FWPM_FILTER0& filter, const wchar_t* name) {
  return name != nullptr && filter.displayData.name != nullptr &&
         std::wcscmp(filter.displayData.name, name) == 0;
}

}  // namespace

extern "C" {

DWORD SievraGetSublayerFilterCount(HANDLE engine, const GUID* providerKey, const GUID* subLayerKey,
                                   UINT32* count) {
  return ForEachFilter(engine, [&](const FWPM_FILTER0& filter) {
    if (InSublayer(filter, providerKey, subLayerKey)) ++*count;
  });
}

DWORD SievraDestroySublayerFilters(HANDLE engine, const GUID* providerKey,
                                   const GUID* subLayerKey) {
  return ForEachFilter(engine, [&](const FWPM_FILTER0& filter) {
    // A filter that cannot be deleted stays; the walk goes on.
    if (InSublayer(filter, providerKey, subLayerKey)) {
      FwpmFilterDeleteByKey0(engine, &filter.filterKey);
    }
  });
}

DWORD SievraDestroySublayerFiltersByName(HANDLE engine, const GUID* providerKey,
                                         const GUID* subLayerKey, const wchar_t* name) {
  return ForEachFilter(engine, [&](const FWPM_FILTER0& filter) {
    if (InSublayer(filter, providerKey, subLayerKey) && NamedExactly(filter, name)) {
      FwpmFilterDeleteByKey0(engine, &filter.filterKey);
    }
  });
}

DWORD SievraDestroyCallouts(HANDLE engine, const GUID* providerKey) {
  FWPM_CALLOUT_ENUM_TEMPLATE0 filterBy{};
  filterBy.providerKey = const_cast<GUID*>(providerKey);
  EnumHandle<DestroyCalloutEnum> enumeration(engine);
  DWORD result = FwpmCalloutCreateEnumHandle0(engine, &filterBy, enumeration.out());
  if (result != ERROR_SUCCESS) return result;
  for (;;) {
    FWPM_CALLOUT0** entries = nullptr;
    UINT32 returned = 0;
    result = FwpmCalloutEnum0(engine, enumeration.get(), 1, &entries, &returned);
    if (result != ERROR_SUCCESS || returned == 0) {
      if (entries != nullptr) FwpmFreeMemory0(reinterpret_cast<void**>(&entries));
      return result;
    }
    const FWPM_CALLOUT0& callout = *entries[0];
    if (callout.providerKey != nullptr && *callout.providerKey == *providerKey) {
      FwpmCalloutDeleteByKey0(engine, &callout.calloutKey);
    }
    FwpmFreeMemory0(reinterpret_cast<void**>(&entries));
  }
}

}  // extern "C"
