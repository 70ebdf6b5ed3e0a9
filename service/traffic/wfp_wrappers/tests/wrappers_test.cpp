// The WFP wrapper objects over the simulated engine: keys, console lines, exceptions turned
// into results, and the all-zero key whenever no filter was added.
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "firewall/permanent_keys.h"
#include "wfp_wrappers/provider.h"
#include "wfp_wrappers/session.h"
#include "wfp_wrappers/sublayer.h"
#include "winsim/network.h"
#include "winsim/testing/fresh_machine.h"
#include "winsim/testing/machine_files.h"
#include "winsim/wfp_hooks.h"

namespace {

using nlohmann::json;
using Tamrel::NetworkFilter::Session;
using Tamrel::NetworkFilter::Sievra;
using Tamrel::NetworkFilter::SubLayer;

constexpr GUID kZero{};
constexpr GUID kGivenProvider = {0x0bad0001, 0x2222, 0x4b4b, {1, 2, 3, 4, 5, 6, 7, 8}};
constexpr GUID kGivenSublayer = {0x0bad0002, 0x2222, 0x4b4b, {1, 2, 3, 4, 5, 6, 7, 8}};
constexpr GUID kGivenCallout = {0x0bad0003, 0x2222, 0x4b4b, {1, 2, 3, 4, 5, 6, 7, 8}};
constexpr DWORD kAlreadyExists = 0x80320009;  // FWP_E_ALREADY_EXISTS
constexpr DWORD kUuidNoAddress = 1739;        // RPC_S_UUID_NO_ADDRESS

FWPM_DISPLAY_DATA0 Display(const wchar_t* name) {
  FWPM_DISPLAY_DATA0 display{};
  display.name = const_cast<wchar_t*>(name);
  return display;
}

std::string KeyText(const GUID& g) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                static_cast<unsigned>(g.Data1), g.Data2, g.Data3, g.Data4[0], g.Data4[1],
                g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
  return buf;
}

// The object of that kind with that key as this process sees it; null when absent.
json Find(const char* kind, const GUID& key) {
  const json dump = winsim::wfp::DumpObjects();
  for (const json& o : dump[kind]) {
    if (o["key"] == KeyText(key)) return o;
  }
  return nullptr;
}

// Runs `body` and returns what it printed on standard output.
std::string Printed(const std::function<void()>& body) {
  ::testing::internal::CaptureStdout();
  body();
  std::fflush(stdout);
  return ::testing::internal::GetCapturedStdout();
}

class WrapperTest : public winsim::testing::MachineTest {
 protected:
  void TearDown() override { winsim::wfp::ClearInjectedResults(); }

  // A dynamic session with a provider and a sublayer of its own.
  void OpenProviderAndSublayer() {
    Printed([&] {
      session_ = Session::OpenDynamic();
      ASSERT_TRUE(session_);
      const FWPM_DISPLAY_DATA0 p = Display(L"provider");
      provider_ = Sievra::Create(session_, &p, FALSE, &kGivenProvider);
      ASSERT_TRUE(provider_);
      const FWPM_DISPLAY_DATA0 s = Display(L"sublayer");
      sublayer_ = provider_->CreateSublayer(&s, 10, FALSE, &kGivenSublayer);
      ASSERT_TRUE(sublayer_);
    });
  }

  std::shared_ptr<Session> session_;
  std::shared_ptr<Sievra> provider_;
  std::shared_ptr<SubLayer> sublayer_;
};

// ---- sessions --------------------------------------------------------------------------------

TEST_F(WrapperTest, DynamicSessionPrintsItsResultAndItsReleaseRemovesItsObjects) {
  std::shared_ptr<Session> session;
  EXPECT_EQ(Printed([&] { session = Session::OpenDynamic(); }),
            "SievraCreateDynamicSession() res 0\n");
  ASSERT_TRUE(session);
  const FWPM_DISPLAY_DATA0 display = Display(L"provider");
  std::shared_ptr<Sievra> provider;
  Printed([&] { provider = Sievra::Create(session, &display, FALSE, &kGivenProvider); });
  ASSERT_TRUE(provider);
  session.reset();  // the provider wrapper still holds it
  EXPECT_FALSE(Find("providers", kGivenProvider).is_null());

  EXPECT_EQ(Printed([&] { provider.reset(); }), "----------session release\n");
  EXPECT_TRUE(Find("providers", kGivenProvider).is_null());
  EXPECT_EQ(winsim::wfp::OpenSessionCount(), 0u);
}

TEST_F(WrapperTest, FailedSessionsAreEmpty) {
  winsim::wfp::InjectResult("FwpmEngineOpen0", ERROR_ACCESS_DENIED);
  std::shared_ptr<Session> session;
  EXPECT_EQ(Printed([&] { session = Session::OpenDynamic(); }),
            "SievraCreateDynamicSession() res 5\n");
  EXPECT_FALSE(session);

  winsim::wfp::InjectResult("FwpmEngineOpen0", ERROR_ACCESS_DENIED);
  EXPECT_EQ(Printed([&] { session = Session::Open(); }), "");
  EXPECT_FALSE(session);
}

TEST_F(WrapperTest, SessionIsNeitherCopyableNorAssignable) {
  static_assert(!std::is_copy_constructible_v<Session>);
  static_assert(!std::is_copy_assignable_v<Session>);
  std::shared_ptr<Session> session = Session::Open();
  ASSERT_TRUE(session);
  EXPECT_EQ(winsim::wfp::OpenSessionCount(), 1u);
  EXPECT_EQ(Printed([&] { session.reset(); }), "----------session release\n");
  EXPECT_EQ(winsim::wfp::OpenSessionCount(), 0u);
}

// ---- providers ---------------------------------------------------------------------------------

TEST_F(WrapperTest, ProviderUnderAGivenKey) {
  auto session = Session::Open();
  const FWPM_DISPLAY_DATA0 display = Display(L"given");
  std::shared_ptr<Sievra> provider;
  EXPECT_EQ(Printed([&] { provider = Sievra::Create(session, &display, TRUE, &kGivenProvider); }),
            "use input guid\n");
  ASSERT_TRUE(provider);
  EXPECT_EQ(provider->provider_guid(), kGivenProvider);
  const json stored = Find("providers", kGivenProvider);
  ASSERT_FALSE(stored.is_null());
  EXPECT_EQ(stored["name"], "given");
  EXPECT_EQ(stored["lifetime"], "persistent");
}

TEST_F(WrapperTest, ProviderUnderANewKey) {
  auto session = Session::OpenDynamic();
  const FWPM_DISPLAY_DATA0 display = Display(L"new");
  std::shared_ptr<Sievra> provider;
  EXPECT_EQ(Printed([&] { provider = Sievra::Create(session, &display, FALSE, nullptr); }), "");
  ASSERT_TRUE(provider);
  EXPECT_NE(provider->provider_guid(), kZero);
  EXPECT_FALSE(Find("providers", provider->provider_guid()).is_null());
}

TEST_F(WrapperTest, ProviderFailures) {
  const FWPM_DISPLAY_DATA0 display = Display(L"provider");
  auto session = Session::OpenDynamic();
  struct Case {
    const char* name;
    std::function<void()> arrange;
    const GUID* key;
    std::string printed;
  };
  const Case cases[] = {
      {"key not made", [] { winsim::wfp::InjectResult("UuidCreate", kUuidNoAddress); }, nullptr,
       "UuidCreate() error\n"},
      {"engine refuses", [] { winsim::wfp::InjectResult("FwpmProviderAdd0", kAlreadyExists); },
       &kGivenProvider, "use input guid\nSievraCreateProvider() error res 80320009\n"},
      // A given all-zero key makes the library create one, which throws here.
      {"library throws", [] { winsim::wfp::InjectResult("UuidCreate", kUuidNoAddress); }, &kZero,
       "use input guid\nexcption Failed to create GUID\nSievraCreateProvider() error res 57\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.arrange();
    const long before = session.use_count();
    std::shared_ptr<Sievra> provider;
    EXPECT_EQ(Printed([&] { provider = Sievra::Create(session, &display, FALSE, c.key); }),
              c.printed);
    EXPECT_FALSE(provider);
    EXPECT_EQ(session.use_count(), before);  // no reference kept on failure
    winsim::wfp::ClearInjectedResults();
  }
  EXPECT_EQ(winsim::wfp::DumpObjects()["providers"].size(), 0u);

  std::shared_ptr<Sievra> none;
  EXPECT_EQ(Printed([&] { none = Sievra::Create(nullptr, &display, FALSE, &kGivenProvider); }), "");
  EXPECT_FALSE(none);
}

// ---- sublayers, callouts and contexts -----------------------------------------------------------

TEST_F(WrapperTest, SublayerLinesAndFailure) {
  auto session = Session::OpenDynamic();
  const FWPM_DISPLAY_DATA0 display = Display(L"provider");
  std::shared_ptr<Sievra> provider;
  Printed([&] { provider = Sievra::Create(session, &display, FALSE, &kGivenProvider); });
  ASSERT_TRUE(provider);
  char handle[64];
  std::snprintf(handle, sizeof handle, "%p", session->engine());
  const std::string start =
      std::string("Sievra::CreateSublayer(): SievraCreateSublayer() start handle ") + handle + "\n";

  std::shared_ptr<SubLayer> sublayer;
  const FWPM_DISPLAY_DATA0 s = Display(L"sublayer");
  EXPECT_EQ(Printed([&] { sublayer = provider->CreateSublayer(&s, 1001, FALSE, &kGivenSublayer); }),
            start + "Sievra::CreateSublayer(): SievraCreateSublayer() over\n");
  ASSERT_TRUE(sublayer);
  EXPECT_EQ(sublayer->sublayer_id(), kGivenSublayer);
  EXPECT_EQ(sublayer->provider(), provider);
  const json stored = Find("subLayers", kGivenSublayer);
  ASSERT_FALSE(stored.is_null());
  EXPECT_EQ(stored["weight"], 1001);
  EXPECT_EQ(stored["providerKey"], KeyText(kGivenProvider));

  winsim::wfp::InjectResult("FwpmSubLayerAdd0", kAlreadyExists);
  std::shared_ptr<SubLayer> failed;
  EXPECT_EQ(Printed([&] { failed = provider->CreateSublayer(&s, 1, FALSE, nullptr); }),
            start + "Sievra::CreateSublayer(): SievraCreateSublayer() error\n");
  EXPECT_FALSE(failed);

  winsim::wfp::InjectResult("UuidCreate", kUuidNoAddress);
  EXPECT_EQ(Printed([&] { failed = provider->CreateSublayer(&s, 1, FALSE, nullptr); }),
            "Sievra::CreateSublayer(): UuidCreate() error\n");
  EXPECT_FALSE(failed);
}

TEST_F(WrapperTest, CalloutWritesItsKeyBackOnEveryPath) {
  OpenProviderAndSublayer();
  const FWPM_DISPLAY_DATA0 display = Display(L"callout");

  GUID out{};
  EXPECT_EQ(provider_->CreateCallout(&display, &kGivenCallout, 7, &out, FALSE), 0u);
  EXPECT_EQ(out, kGivenCallout);
  const json stored = Find("callouts", kGivenCallout);
  ASSERT_FALSE(stored.is_null());
  EXPECT_EQ(stored["layerName"], "FWPM_LAYER_OUTBOUND_IPPACKET_V4");

  GUID created{};
  EXPECT_EQ(provider_->CreateCallout(&display, &kZero, 2, &created, FALSE), 0u);
  EXPECT_NE(created, kZero);
  EXPECT_FALSE(Find("callouts", created).is_null());

  out = kZero;
  EXPECT_EQ(provider_->CreateCallout(&display, &kGivenCallout, 7, &out, FALSE), kAlreadyExists);
  EXPECT_EQ(out, kGivenCallout);

  out = kZero;
  const GUID other = {0x0bad0004, 0x2222, 0x4b4b, {1, 2, 3, 4, 5, 6, 7, 8}};
  DWORD res = 0;
  EXPECT_EQ(Printed([&] { res = provider_->CreateCallout(&display, &other, 9, &out, FALSE); }),
            "excption Invalid layer\n");
  EXPECT_EQ(res, static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_EQ(out, other);
}

TEST_F(WrapperTest, ProviderContextHoldsTheAddressBytes) {
  OpenProviderAndSublayer();
  const FWPM_DISPLAY_DATA0 display = Display(L"context");
  const UINT8 bytes[4] = {10, 8, 0, 2};
  UINT32 address = 0;
  std::memcpy(&address, bytes, sizeof address);

  GUID out{};
  EXPECT_EQ(provider_->CreateProviderContext(&display, address, &out), 0u);
  const json stored = Find("providerContexts", out);
  ASSERT_FALSE(stored.is_null());
  EXPECT_EQ(stored["data"], "0a080002");

  // The key made for it is handed back also when the engine refuses.
  winsim::wfp::InjectResult("FwpmProviderContextAdd1", kAlreadyExists);
  GUID refused{};
  EXPECT_EQ(provider_->CreateProviderContext(&display, address, &refused), kAlreadyExists);
  EXPECT_NE(refused, kZero);
  EXPECT_TRUE(Find("providerContexts", refused).is_null());

  winsim::wfp::InjectResult("UuidCreate", kUuidNoAddress);
  GUID untouched{};
  EXPECT_EQ(provider_->CreateProviderContext(&display, address, &untouched), kUuidNoAddress);
  EXPECT_EQ(untouched, kZero);
}

// ---- filters
// -------------------------------------------------------------------------------------

struct FilterCase {
  const char* name;
  std::function<GUID(SubLayer&, const FWPM_DISPLAY_DATA0*)> add;
  std::string line;  // with %d for the result
  unsigned action_type;
  unsigned weight;
  const char* layer;
  bool persistent;
};

std::string WithResult(const std::string& line, int res) {
  char buf[256];
  std::snprintf(buf, sizeof buf, line.c_str(), res);
  return buf;
}

class WrapperFilterTest : public WrapperTest {
 protected:
  void SetUp() override {
    OpenProviderAndSublayer();
    winsim::network::Adapter adapter;
    adapter.index = 12;
    adapter.friendly_name = L"Ethernet";
    adapter.ipv4 = {{"192.168.1.20", 24}};
    winsim::network::AddAdapter(adapter);
    winsim::testing::PlantFile(kProgram, "program");
  }

  std::vector<FilterCase> Cases() {
    const std::wstring program = kProgram;
    return {
        {"remote network",
         [](SubLayer& s, const FWPM_DISPLAY_DATA0* d) {
           return s.CreateRemoteNetworkIPv4Filter(d, 2, 2, 9, {"10.0.0.0", "255.0.0.0"}, FALSE);
         },
         "SievraCreateRemoteNetworkIPv4Filter() res: %d\n", FWP_ACTION_PERMIT, 9,
         "FWPM_LAYER_ALE_AUTH_CONNECT_V4", false},
        {"remote UDP port",
         [](SubLayer& s, const FWPM_DISPLAY_DATA0* d) {
           return s.CreateRemoteUdpPortFilter(d, 0, 3, 6, 53, FALSE);
         },
         "SubLayer::CreateRemoteUdpPortFilter ret %d\n", FWP_ACTION_BLOCK, 6,
         "FWPM_LAYER_ALE_AUTH_CONNECT_V6", false},
        {"remote TCP port 53",
         [](SubLayer& s, const FWPM_DISPLAY_DATA0* d) {
           return s.CreateRemoteTcpPortFilter(d, 2, FALSE);
         },
         "SubLayer::CreateRemoteTcpPortFilter ret %d\n", FWP_ACTION_BLOCK, 3,
         "FWPM_LAYER_ALE_AUTH_CONNECT_V4", false},
        {"layer",
         [](SubLayer& s, const FWPM_DISPLAY_DATA0* d) { return s.CreateLayerFilter(d, 0, FALSE); },
         "SubLayer::CreateLayerFilter ret %d\n", FWP_ACTION_BLOCK, 1,
         "FWPM_LAYER_ALE_FLOW_ESTABLISHED_V4", false},
        {"application",
         [program](SubLayer& s, const FWPM_DISPLAY_DATA0* d) {
           return s.CreateAppFilter(d, 2, program.c_str());
         },
         "SubLayer::CreateAppFilter for app: C:\\Games\\game.exe, ret %d\n", FWP_ACTION_PERMIT, 14,
         "FWPM_LAYER_ALE_AUTH_CONNECT_V4", false},
        {"interface",
         [](SubLayer& s, const FWPM_DISPLAY_DATA0* d) {
           return s.CreateNetInterfaceFilter(d, 2, 12);
         },
         "SubLayer::CreateNetInterfaceFilter, action 2, layer 2, weight 4, index: 12, ret %d\n",
         FWP_ACTION_PERMIT, 4, "FWPM_LAYER_ALE_AUTH_CONNECT_V4", false},
        {"loopback",
         [](SubLayer& s, const FWPM_DISPLAY_DATA0* d) {
           return s.CreateLoopbackFilter(d, 2, FALSE);
         },
         "SubLayer::CreateLoopbackFilter() ret %d\n", FWP_ACTION_PERMIT, 2,
         "FWPM_LAYER_ALE_AUTH_CONNECT_V4", false},
        {"outside DNS",
         [](SubLayer& s, const FWPM_DISPLAY_DATA0* d) { return s.BlockOutsideDns(d, 12); },
         "SubLayer::BlockOutsideDns() ret %d\n", FWP_ACTION_CALLOUT_TERMINATING, 4,
         "FWPM_LAYER_OUTBOUND_IPPACKET_V4", false},
    };
  }

  static constexpr const wchar_t* kProgram = L"C:\\Games\\game.exe";
};

TEST_F(WrapperFilterTest, EachOperationAddsItsRuleAndPrintsItsLine) {
  // The outside-DNS filter invokes the block-DNS callout, which must exist.
  const FWPM_DISPLAY_DATA0 callout = Display(L"block dns");
  GUID out{};
  ASSERT_EQ(provider_->CreateCallout(&callout, &Tamrel::Service::Firewall::kBlockDnsCalloutKey, 7,
                                     &out, FALSE),
            0u);
  const FWPM_DISPLAY_DATA0 display = Display(L"rule");
  for (const FilterCase& c : Cases()) {
    SCOPED_TRACE(c.name);
    GUID key{};
    EXPECT_EQ(Printed([&] { key = c.add(*sublayer_, &display); }), WithResult(c.line, 0));
    ASSERT_NE(key, kZero);
    const json filter = Find("filters", key);
    ASSERT_FALSE(filter.is_null());
    EXPECT_EQ(filter["actionType"], c.action_type);
    EXPECT_EQ(filter["weight"]["scalar"], c.weight);
    EXPECT_EQ(filter["layerName"], c.layer);
    EXPECT_EQ(filter["subLayerKey"], KeyText(kGivenSublayer));
    EXPECT_EQ(filter["providerKey"], KeyText(kGivenProvider));
    EXPECT_EQ(filter.value("flags", 0u) & FWPM_FILTER_FLAG_PERSISTENT, 0u);
    if (c.action_type == FWP_ACTION_CALLOUT_TERMINATING) {
      EXPECT_EQ(filter["actionKey"], KeyText(Tamrel::Service::Firewall::kBlockDnsCalloutKey));
    }
  }
}

TEST_F(WrapperFilterTest, RefusedFilterGivesTheZeroKey) {
  const FWPM_DISPLAY_DATA0 display = Display(L"rule");
  for (const FilterCase& c : Cases()) {
    SCOPED_TRACE(c.name);
    winsim::wfp::InjectResult("FwpmFilterAdd0", kAlreadyExists);
    GUID key = kGivenCallout;
    EXPECT_EQ(Printed([&] { key = c.add(*sublayer_, &display); }),
              WithResult(c.line, static_cast<int>(kAlreadyExists)));
    EXPECT_EQ(key, kZero);
    winsim::wfp::ClearInjectedResults();
  }
  EXPECT_EQ(winsim::wfp::DumpObjects()["filters"].size(), 0u);
}

TEST_F(WrapperFilterTest, KeyNotMadeGivesTheZeroKeySilently) {
  const FWPM_DISPLAY_DATA0 display = Display(L"rule");
  for (const FilterCase& c : Cases()) {
    if (c.name == std::string("loopback") || c.name == std::string("outside DNS")) continue;
    SCOPED_TRACE(c.name);
    winsim::wfp::InjectResult("UuidCreate", kUuidNoAddress);
    GUID key = kGivenCallout;
    EXPECT_EQ(Printed([&] { key = c.add(*sublayer_, &display); }), "");
    EXPECT_EQ(key, kZero);
    winsim::wfp::ClearInjectedResults();
  }
  EXPECT_EQ(winsim::wfp::DumpObjects()["filters"].size(), 0u);
}

TEST_F(WrapperFilterTest, LocalOnlyKeysAreAccepted) {
  const FWPM_DISPLAY_DATA0 display = Display(L"rule");
  winsim::wfp::InjectResult("UuidCreate", RPC_S_UUID_LOCAL_ONLY);
  GUID key{};
  EXPECT_EQ(Printed([&] { key = sublayer_->CreateLayerFilter(&display, 0, FALSE); }),
            "SubLayer::CreateLayerFilter ret 0\n");
  EXPECT_NE(key, kZero);
  EXPECT_FALSE(Find("filters", key).is_null());
}

TEST_F(WrapperFilterTest, LibraryExceptionsArePrintedAndGiveTheZeroKey) {
  const FWPM_DISPLAY_DATA0 display = Display(L"rule");
  const std::wstring absent = L"C:\\Games\\absent.exe";
  struct Case {
    const char* name;
    std::function<GUID()> add;
    std::string printed;
  };
  const Case cases[] = {
      {"program that does not exist",
       [&] { return sublayer_->CreateAppFilter(&display, 2, absent.c_str()); },
       "excption Application id resolution failed\nSubLayer::CreateAppFilter for app: "
       "C:\\Games\\absent.exe, ret 0\n"},
      {"address that is not IPv4",
       [&] {
         return sublayer_->CreateRemoteNetworkIPv4Filter(&display, 2, 2, 9, {"10.0.0", "255.0.0.0"},
                                                         FALSE);
       },
       "excption Invalid format\nSievraCreateRemoteNetworkIPv4Filter() res: 0\n"},
      {"weight out of range",
       [&] { return sublayer_->CreateRemoteUdpPortFilter(&display, 2, 2, 16, 53, FALSE); },
       "excption Weight is out of range\nSubLayer::CreateRemoteUdpPortFilter ret 0\n"},
      {"layer out of range", [&] { return sublayer_->CreateLoopbackFilter(&display, 8, FALSE); },
       "excption Invalid layer\nSubLayer::CreateLoopbackFilter() ret 0\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GUID key = kGivenCallout;
    EXPECT_EQ(Printed([&] { key = c.add(); }), c.printed);
    EXPECT_EQ(key, kZero);
  }
  EXPECT_EQ(winsim::wfp::DumpObjects()["filters"].size(), 0u);
}

TEST_F(WrapperFilterTest, OutsideDnsOnAnUnknownAdapterShowsTheLibraryCode) {
  const FWPM_DISPLAY_DATA0 display = Display(L"dns");
  GUID key = kGivenCallout;
  EXPECT_EQ(Printed([&] { key = sublayer_->BlockOutsideDns(&display, 99); }),
            "SubLayer::BlockOutsideDns() ret -2147220992\n");
  EXPECT_EQ(key, kZero);
}

TEST_F(WrapperFilterTest, PersistentFlagReachesTheFilter) {
  auto session = Session::Open();
  const FWPM_DISPLAY_DATA0 p = Display(L"persistent provider");
  const FWPM_DISPLAY_DATA0 s = Display(L"persistent sublayer");
  std::shared_ptr<SubLayer> sublayer;
  Printed([&] {
    auto provider = Sievra::Create(session, &p, TRUE, &kGivenCallout);
    ASSERT_TRUE(provider);
    sublayer = provider->CreateSublayer(&s, 5, TRUE, nullptr);
  });
  ASSERT_TRUE(sublayer);
  const FWPM_DISPLAY_DATA0 display = Display(L"rule");
  GUID key{};
  Printed([&] { key = sublayer->CreateRemoteTcpPortFilter(&display, 2, TRUE); });
  const json filter = Find("filters", key);
  ASSERT_FALSE(filter.is_null());
  EXPECT_EQ(filter["lifetime"], "persistent");
  EXPECT_EQ(filter["conditions"].size(), 2u);
}

// ---- provider query ----------------------------------------------------------------------------

TEST_F(WrapperTest, PermanentProviderQuery) {
  using Tamrel::Service::Firewall::IsPermanentProviderRegistered;
  auto session = Session::Open();
  EXPECT_FALSE(IsPermanentProviderRegistered(session));
  EXPECT_FALSE(IsPermanentProviderRegistered(nullptr));

  const FWPM_DISPLAY_DATA0 display = Display(L"Tamrel Permanent Provider");
  Printed([&] {
    ASSERT_TRUE(
        Sievra::Create(session, &display, TRUE, &Tamrel::Service::Firewall::kPermanentProviderKey));
  });
  EXPECT_TRUE(IsPermanentProviderRegistered(session));

  winsim::wfp::InjectResult("FwpmProviderGetByKey0", ERROR_ACCESS_DENIED);
  EXPECT_FALSE(IsPermanentProviderRegistered(session));
}

}  // namespace
