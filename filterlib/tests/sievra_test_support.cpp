#include "sievra_test_support.h"

#include <cstdio>
#include <cstring>

#include "winsim/wfp_hooks.h"

namespace sievra::testing {

FWPM_DISPLAY_DATA0 Display(const wchar_t* name, const wchar_t* description) {
  FWPM_DISPLAY_DATA0 display{};
  display.name = const_cast<wchar_t*>(name);
  display.description = const_cast<wchar_t*>(description);
  return display;
}

bool IsZero(const GUID& key) { return std::memcmp(&key, &kZeroKey, sizeof(GUID)) == 0; }

std::size_t ObjectCount(const nlohmann::json& dump) {
  std::size_t count = 0;
  for (const auto& [kind, objects] : dump.items()) count += objects.size();
  return count;
}

std::string Text(const GUID& key) {
  char text[40];
  std::snprintf(text, sizeof(text), "%08x-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x",
                static_cast<unsigned>(key.Data1), key.Data2, key.Data3, key.Data4[0], key.Data4[1],
                key.Data4[2], key.Data4[3], key.Data4[4], key.Data4[5], key.Data4[6], key.Data4[7]);
  return text;
}

void EngineTest::SetUp() { ASSERT_EQ(SievraCreateDynamicSession(&engine_), 0u); }

void EngineTest::TearDown() {
  winsim::wfp::ClearInjectedResults();
  if (engine_ != nullptr) SievraDestroySession(engine_);
}

void EngineTest::AddProviderAndSublayer(BOOL persistent) {
  const FWPM_DISPLAY_DATA0 provider = Display(L"test provider");
  GUID providerKey = kProviderKey;
  ASSERT_EQ(SievraCreateProvider(engine_, &provider, persistent, &providerKey), 0u);
  const FWPM_DISPLAY_DATA0 sublayer = Display(L"test sublayer");
  GUID sublayerKey = kSublayerKey;
  ASSERT_EQ(SievraCreateSublayer(engine_, &kProviderKey, &sublayer, 10, persistent, &sublayerKey),
            0u);
}

bool EngineTest::ProviderExists(const GUID& key) {
  HANDLE other = nullptr;
  EXPECT_EQ(SievraCreateSession(&other), 0u);
  UINT32 missing = 7;
  EXPECT_EQ(SievraIsProviderRegistered(other, &key, &missing), 0u);
  SievraDestroySession(other);
  return missing == 0;
}

bool EngineTest::FilterExists(const GUID& key) {
  UINT32 missing = 7;
  EXPECT_EQ(SievraDoesFilterExist(engine_, &key, &missing), 0u);
  return missing == 0;
}

std::vector<GUID> EngineTest::AllFilterKeys() {
  std::vector<GUID> keys;
  HANDLE enumeration = nullptr;
  EXPECT_EQ(FwpmFilterCreateEnumHandle0(engine_, nullptr, &enumeration), 0u);
  for (;;) {
    FWPM_FILTER0** entries = nullptr;
    UINT32 returned = 0;
    EXPECT_EQ(FwpmFilterEnum0(engine_, enumeration, 100, &entries, &returned), 0u);
    for (UINT32 i = 0; i < returned; ++i) keys.push_back(entries[i]->filterKey);
    if (entries != nullptr) FwpmFreeMemory0(reinterpret_cast<void**>(&entries));
    if (returned == 0) break;
  }
  FwpmFilterDestroyEnumHandle0(engine_, enumeration);
  return keys;
}

StoredFilter::StoredFilter(HANDLE engine, const GUID& key)
    : result_(FwpmFilterGetByKey0(engine, &key, &filter_)) {}

StoredFilter::~StoredFilter() {
  if (filter_ != nullptr) FwpmFreeMemory0(reinterpret_cast<void**>(&filter_));
}

}  // namespace sievra::testing
