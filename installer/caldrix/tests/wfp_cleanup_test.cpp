// RemoveWfpObjects, run here while another process made the service's objects: exactly the
// persistent set goes, in one transaction, and every failure is reported.
#include <cstdio>
#include <set>
#include <string>

#include <nlohmann/json.hpp>

#include "caldrix/caldrix.h"
#include "caldrix_test_support.h"
#include "firewall/permanent_keys.h"
#include "probe_client.h"
#include "sievra/sievra.h"
#include "winsim/network.h"

namespace caldrix_testing {
namespace {

using nlohmann::json;
using namespace Tamrel::Service::Firewall;

constexpr DWORD kInUse = 0x8032000A;  // FWP_E_IN_USE
constexpr GUID kOtherProvider = {0xC0DE0001, 0x1, 0x2, {1, 2, 3, 4, 5, 6, 7, 8}};
constexpr GUID kOtherSublayer = {0xC0DE0002, 0x1, 0x2, {1, 2, 3, 4, 5, 6, 7, 8}};
constexpr GUID kOtherCallout = {0xC0DE0003, 0x1, 0x2, {1, 2, 3, 4, 5, 6, 7, 8}};
constexpr GUID kServiceFilter = {0xC0DE0004, 0x1, 0x2, {1, 2, 3, 4, 5, 6, 7, 8}};
constexpr GUID kOtherFilter = {0xC0DE0005, 0x1, 0x2, {1, 2, 3, 4, 5, 6, 7, 8}};
constexpr GUID kSecondCallout = {0xC0DE0006, 0x1, 0x2, {1, 2, 3, 4, 5, 6, 7, 8}};

FWPM_DISPLAY_DATA0 Display(const wchar_t* name) {
  FWPM_DISPLAY_DATA0 d{};
  d.name = const_cast<wchar_t*>(name);
  return d;
}

// Keys of every persistent object on the machine, by kind.
std::set<std::string> MachineKeys() {
  std::set<std::string> keys;
  const json dump = winsim::wfp::DumpMachineObjects();
  for (const auto& [kind, objects] : dump.items()) {
    for (const json& o : objects) keys.insert(kind + " " + o["key"].get<std::string>());
  }
  return keys;
}

std::string Key(const char* kind, const GUID& key) {
  return std::string(kind) + " " + KeyText(key);
}

class RemoveWfp : public CaldrixTest {
 protected:
  void SetUp() override { ASSERT_EQ(SievraCreateSession(&engine_), 0u); }
  void TearDown() override {
    SievraDestroySession(engine_);
    CaldrixTest::TearDown();
  }

  // The service's persistent set, made by another process as the service makes it.
  void RegisterInAnotherProcess() {
    firewall_testing::ProbeProcess probe({"register"});
    ASSERT_FALSE(probe.ready().empty());
    ASSERT_EQ(probe.Finish(), 0);
    ASSERT_EQ(MachineKeys().size(), 3u);
  }
  // A persistent filter of `provider` in `sublayer`.
  void AddFilter(const GUID* provider, const GUID& sublayer, GUID key) {
    const FWPM_DISPLAY_DATA0 d = Display(L"filter");
    ASSERT_EQ(SievraCreateLayerFilter(engine_, provider, &sublayer, &d, 2, 0, 1, nullptr, nullptr,
                                      TRUE, &key),
              0u);
  }
  // Another product's provider, sublayer and callout.
  void AddOthers() {
    const FWPM_DISPLAY_DATA0 d = Display(L"other");
    GUID provider = kOtherProvider, sublayer = kOtherSublayer, callout = kOtherCallout;
    ASSERT_EQ(SievraCreateProvider(engine_, &d, TRUE, &provider), 0u);
    ASSERT_EQ(SievraCreateSublayer(engine_, &kOtherProvider, &d, 7, TRUE, &sublayer), 0u);
    ASSERT_EQ(SievraCreateCallout(engine_, &d, &kOtherProvider, 2, TRUE, &callout), 0u);
  }

  HANDLE engine_ = nullptr;
};

TEST_F(RemoveWfp, NothingToRemoveIsSuccess) { EXPECT_EQ(RemoveWfpObjects(), 0u); }

TEST_F(RemoveWfp, RemovesExactlyTheServicesObjects) {
  RegisterInAnotherProcess();
  AddOthers();
  AddFilter(&kPermanentProviderKey, kPermanentSublayerKey, kServiceFilter);
  AddFilter(&kOtherProvider, kOtherSublayer, kOtherFilter);
  const FWPM_DISPLAY_DATA0 d = Display(L"second callout");
  GUID second = kSecondCallout;
  ASSERT_EQ(SievraCreateCallout(engine_, &d, &kPermanentProviderKey, 2, TRUE, &second), 0u);
  ASSERT_EQ(MachineKeys().size(), 9u);

  EXPECT_EQ(RemoveWfpObjects(), 0u);
  EXPECT_EQ(MachineKeys(), (std::set<std::string>{
                               Key("providers", kOtherProvider), Key("subLayers", kOtherSublayer),
                               Key("callouts", kOtherCallout), Key("filters", kOtherFilter)}));
  EXPECT_EQ(RemoveWfpObjects(), 0u);  // again: nothing left to remove
}

TEST_F(RemoveWfp, SublayerStillReferencedRollsEverythingBack) {
  RegisterInAnotherProcess();
  AddOthers();
  AddFilter(&kPermanentProviderKey, kPermanentSublayerKey, kServiceFilter);
  AddFilter(&kOtherProvider, kPermanentSublayerKey, kOtherFilter);  // another's, in our sublayer
  const std::set<std::string> before = MachineKeys();

  EXPECT_EQ(RemoveWfpObjects(), kInUse);
  EXPECT_EQ(MachineKeys(), before);
}

TEST_F(RemoveWfp, ProviderStillReferencedIsReportedAfterTheRest) {
  RegisterInAnotherProcess();
  AddOthers();
  // The provider's filter in another sublayer stays, and keeps the provider.
  AddFilter(&kPermanentProviderKey, kOtherSublayer, kServiceFilter);

  EXPECT_EQ(RemoveWfpObjects(), kInUse);
  const std::set<std::string> left = MachineKeys();
  EXPECT_TRUE(left.count(Key("providers", kPermanentProviderKey)));
  EXPECT_TRUE(left.count(Key("filters", kServiceFilter)));
  EXPECT_FALSE(left.count(Key("subLayers", kPermanentSublayerKey)));
  EXPECT_FALSE(left.count(Key("callouts", kBlockDnsCalloutKey)));
}

TEST_F(RemoveWfp, EveryFailureIsReportedAndRemovesNothing) {
  RegisterInAnotherProcess();
  AddFilter(&kPermanentProviderKey, kPermanentSublayerKey, kServiceFilter);
  const std::set<std::string> before = MachineKeys();
  const char* functions[] = {
      "FwpmEngineOpen0",          "FwpmTransactionBegin0",        "FwpmFilterCreateEnumHandle0",
      "FwpmFilterEnum0",          "FwpmCalloutCreateEnumHandle0", "FwpmCalloutEnum0",
      "FwpmSubLayerDeleteByKey0", "FwpmTransactionCommit0"};
  for (const char* function : functions) {
    SCOPED_TRACE(function);
    winsim::wfp::InjectResult(function, ERROR_ACCESS_DENIED);
    EXPECT_EQ(RemoveWfpObjects(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    EXPECT_EQ(MachineKeys(), before);
    winsim::wfp::ClearInjectedResults();
  }
  EXPECT_EQ(winsim::wfp::OpenSessionCount(), 1u);  // only this fixture's
  EXPECT_EQ(winsim::wfp::OutstandingAllocations(), 0u);
}

TEST_F(RemoveWfp, CalloutInUseByAnotherProcessKeepsCalloutAndProvider) {
  winsim::network::Adapter tunnel;
  tunnel.index = 12;
  tunnel.friendly_name = L"tunnel";
  tunnel.ipv4 = {{"10.8.0.2", 24}};
  winsim::network::AddAdapter(tunnel);
  firewall_testing::ProbeProcess probe({"hold", "12"});
  ASSERT_EQ(probe.ready().size(), 4u);
  GUID dns{};
  ASSERT_EQ(std::sscanf(probe.ready()[3].c_str(),
                        "{%8x-%4hx-%4hx-%2hhx%2hhx-%2hhx%2hhx%2hhx%2hhx%2hhx%2hhx}", &dns.Data1,
                        &dns.Data2, &dns.Data3, &dns.Data4[0], &dns.Data4[1], &dns.Data4[2],
                        &dns.Data4[3], &dns.Data4[4], &dns.Data4[5], &dns.Data4[6], &dns.Data4[7]),
            11);
  UINT32 missing = 1;
  ASSERT_EQ(SievraDoesFilterExist(engine_, &dns, &missing), 0u);
  if (missing == 1) GTEST_SKIP() << "this engine keeps dynamic objects per process";

  EXPECT_EQ(RemoveWfpObjects(), kInUse);
  std::set<std::string> left = MachineKeys();
  EXPECT_TRUE(left.count(Key("callouts", kBlockDnsCalloutKey)));
  EXPECT_TRUE(left.count(Key("providers", kPermanentProviderKey)));

  // Once that process is gone, so is its filter, and the removal completes.
  probe.Kill();
  EXPECT_EQ(RemoveWfpObjects(), 0u);
  EXPECT_TRUE(MachineKeys().empty());
}

}  // namespace
}  // namespace caldrix_testing
