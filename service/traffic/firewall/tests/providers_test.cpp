// The firewall's providers: the persistent set in one transaction, its repair, and the dynamic
// provider and sublayer that live with the holder and with the process.
#include <cstdio>
#include <functional>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "firewall/permanent_keys.h"
#include "firewall/providers.h"
#include "probe_client.h"
#include "sievra/sievra.h"
#include "winsim/network.h"
#include "winsim/testing/fresh_machine.h"
#include "winsim/wfp_hooks.h"

namespace {

using nlohmann::json;
using namespace Tamrel::Service::Firewall;

std::string KeyText(const GUID& g) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                static_cast<unsigned>(g.Data1), g.Data2, g.Data3, g.Data4[0], g.Data4[1],
                g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
  return buf;
}

std::string Printed(const std::function<void()>& body) {
  ::testing::internal::CaptureStdout();
  body();
  std::fflush(stdout);
  return ::testing::internal::GetCapturedStdout();
}

// Objects of this process's view with that lifetime, over every kind.
std::size_t Count(const json& dump, const std::string& lifetime) {
  std::size_t n = 0;
  for (const auto& [kind, objects] : dump.items()) {
    for (const json& o : objects) n += o["lifetime"] == lifetime ? 1 : 0;
  }
  return n;
}

json Find(const json& dump, const char* kind, const GUID& key) {
  for (const json& o : dump[kind]) {
    if (o["key"] == KeyText(key)) return o;
  }
  return nullptr;
}

// Deletes one persistent object through a plain session, as a partial removal would.
void Remove(DWORD (*destroy)(HANDLE, const GUID*), const GUID& key) {
  HANDLE engine = nullptr;
  ASSERT_EQ(SievraCreateSession(&engine), 0u);
  EXPECT_EQ(destroy(engine, &key), 0u);
  SievraDestroySession(engine);
}

class FirewallProviders : public winsim::testing::MachineTest {
 protected:
  void TearDown() override { winsim::wfp::ClearInjectedResults(); }
};

TEST_F(FirewallProviders, FirstRunMakesThreePersistentAndTwoDynamicObjects) {
  auto holder = std::make_shared<Sievra>();
  bool made = false;
  const std::string out = Printed([&] { made = holder->CreateDynamicSession(); });
  ASSERT_TRUE(made);
  EXPECT_NE(out.find("StartTransaction\nuse input guid\nSievra::Create() pass\n"),
            std::string::npos);
  EXPECT_NE(out.find("CreateSublayer pass\nCreateCallout pass\n----------session release\n"),
            std::string::npos);
  EXPECT_NE(out.find("SievraCreateDynamicSession() res 0\n"), std::string::npos);
  EXPECT_NE(out.find("CreatePermanentSession() Permanent  session 0x"), std::string::npos);

  const json dump = winsim::wfp::DumpObjects();
  EXPECT_EQ(Count(dump, "persistent"), 3u);
  EXPECT_EQ(Count(dump, "dynamic"), 2u);

  const json provider = Find(dump, "providers", kPermanentProviderKey);
  ASSERT_FALSE(provider.is_null());
  EXPECT_EQ(provider["name"], "Tamrel Permanent Provider");
  const json sublayer = Find(dump, "subLayers", kPermanentSublayerKey);
  ASSERT_FALSE(sublayer.is_null());
  EXPECT_EQ(sublayer["name"], "Tamrel Permanent Sublayer");
  EXPECT_EQ(sublayer["weight"], 1000);
  EXPECT_EQ(sublayer["providerKey"], KeyText(kPermanentProviderKey));
  const json callout = Find(dump, "callouts", kBlockDnsCalloutKey);
  ASSERT_FALSE(callout.is_null());
  EXPECT_EQ(callout["name"], "Tamrel block dns callout");
  EXPECT_EQ(callout["description"],
            "Sends server failure packet response for non TAP/TUN DNS queries.");
  EXPECT_EQ(callout["layerName"], "FWPM_LAYER_OUTBOUND_IPPACKET_V4");
  EXPECT_EQ(callout["providerKey"], KeyText(kPermanentProviderKey));

  const json dynamic_sublayer = Find(dump, "subLayers", holder->DynamicSublayer->sublayer_id());
  ASSERT_FALSE(dynamic_sublayer.is_null());
  EXPECT_EQ(dynamic_sublayer["name"], "Tamrel Dynamic Sublayer");
  EXPECT_EQ(dynamic_sublayer["weight"], 1001);
  EXPECT_EQ(Find(dump, "providers", holder->DynamicInstance->provider_guid())["name"],
            "Tamrel Dynamic Provider");

  // The persistent wrappers are made directly over the fixed keys.
  ASSERT_TRUE(holder->PermanentInstance && holder->PermanentSublayer);
  EXPECT_EQ(holder->PermanentInstance->provider_guid(), kPermanentProviderKey);
  EXPECT_EQ(holder->PermanentSublayer->sublayer_id(), kPermanentSublayerKey);
  EXPECT_NE(holder->PermanentInstance->session(), holder->DynamicInstance->session());
}

TEST_F(FirewallProviders, LaterRunsAddOnlyTheirDynamicObjects) {
  Printed([] { ASSERT_TRUE(Sievra().CreateDynamicSession()); });
  const json first = winsim::wfp::DumpObjects();
  EXPECT_EQ(Count(first, "persistent"), 3u);
  EXPECT_EQ(Count(first, "dynamic"), 0u);  // gone with the first holder

  Sievra second;
  const std::string out = Printed([&] { ASSERT_TRUE(second.CreateDynamicSession()); });
  EXPECT_EQ(out.rfind("provider is registered\n----------session release\n", 0), 0u) << out;
  const json dump = winsim::wfp::DumpObjects();
  EXPECT_EQ(Count(dump, "persistent"), 3u);
  EXPECT_EQ(Count(dump, "dynamic"), 2u);
}

TEST_F(FirewallProviders, EachRunHasNewDynamicKeysAndReleasingTheHolderRemovesThem) {
  auto one = std::make_shared<Sievra>();
  auto two = std::make_shared<Sievra>();
  Printed([&] {
    ASSERT_TRUE(one->CreateDynamicSession());
    ASSERT_TRUE(two->CreateDynamicSession());
  });
  EXPECT_NE(one->DynamicInstance->provider_guid(), two->DynamicInstance->provider_guid());
  EXPECT_NE(one->DynamicSublayer->sublayer_id(), two->DynamicSublayer->sublayer_id());
  EXPECT_EQ(Count(winsim::wfp::DumpObjects(), "dynamic"), 4u);

  const GUID gone = one->DynamicInstance->provider_guid();
  Printed([&] { one.reset(); });
  json dump = winsim::wfp::DumpObjects();
  EXPECT_EQ(Count(dump, "dynamic"), 2u);
  EXPECT_TRUE(Find(dump, "providers", gone).is_null());

  Printed([&] { two.reset(); });
  dump = winsim::wfp::DumpObjects();
  EXPECT_EQ(Count(dump, "dynamic"), 0u);
  EXPECT_EQ(Count(dump, "persistent"), 3u);
  EXPECT_EQ(winsim::wfp::OpenSessionCount(), 0u);
}

TEST_F(FirewallProviders, PersistentSetIsWholeOrAbsent) {
  struct Case {
    const char* name;
    const char* function;
  };
  const Case cases[] = {{"callout refused", "FwpmCalloutAdd0"},
                        {"sublayer refused", "FwpmSubLayerAdd0"},
                        {"commit refused", "FwpmTransactionCommit0"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    winsim::wfp::InjectResult(c.function, 0x80320009);
    Sievra holder;
    Printed([&] { EXPECT_TRUE(holder.CreateDynamicSession()); });
    EXPECT_EQ(Count(winsim::wfp::DumpMachineObjects(), "persistent"), 0u);
    winsim::wfp::ClearInjectedResults();
  }
}

TEST_F(FirewallProviders, HalfRemovedSetIsRepaired) {
  struct Case {
    const char* name;
    bool remove_sublayer;
    bool remove_callout;
  };
  const Case cases[] = {
      {"sublayer gone", true, false}, {"callout gone", false, true}, {"both gone", true, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Printed(RegisterPermanentObjects);
    if (c.remove_sublayer) Remove(SievraDestroySublayer, kPermanentSublayerKey);
    if (c.remove_callout) Remove(SievraDestroyCallout, kBlockDnsCalloutKey);
    ASSERT_LT(Count(winsim::wfp::DumpMachineObjects(), "persistent"), 3u);

    const std::string out = Printed(RegisterPermanentObjects);
    EXPECT_EQ(out.rfind("provider is registered\n", 0), 0u) << out;
    const json dump = winsim::wfp::DumpMachineObjects();
    EXPECT_EQ(Count(dump, "persistent"), 3u);
    EXPECT_EQ(Find(dump, "subLayers", kPermanentSublayerKey)["weight"], 1000);
    EXPECT_EQ(Find(dump, "callouts", kBlockDnsCalloutKey)["name"], "Tamrel block dns callout");
  }
}

TEST_F(FirewallProviders, RepairIsOneTransaction) {
  Printed(RegisterPermanentObjects);
  Remove(SievraDestroySublayer, kPermanentSublayerKey);
  Remove(SievraDestroyCallout, kBlockDnsCalloutKey);
  winsim::wfp::InjectResult("FwpmCalloutAdd0", 0x80320009);
  Printed(RegisterPermanentObjects);
  const json dump = winsim::wfp::DumpMachineObjects();
  EXPECT_EQ(Count(dump, "persistent"), 1u);  // the sublayer went back out with the callout
  EXPECT_TRUE(Find(dump, "subLayers", kPermanentSublayerKey).is_null());
}

TEST_F(FirewallProviders, NoDynamicProviderMeansNoSublayer) {
  winsim::wfp::InjectResult("FwpmProviderAdd0", 0x80320009, 2);
  Sievra holder;
  std::string out;
  // The first refusal hits the persistent provider, the second the dynamic one.
  out = Printed([&] { EXPECT_FALSE(holder.CreateDynamicSession()); });
  EXPECT_FALSE(holder.DynamicInstance);
  EXPECT_FALSE(holder.DynamicSublayer);
  EXPECT_NE(out.find("CreateDynamicSession() DynamicInstance (nil)\n"), std::string::npos) << out;
  EXPECT_EQ(out.find("DynamicSublayer"), std::string::npos);
  EXPECT_TRUE(holder.PermanentSublayer);
}

TEST_F(FirewallProviders, DynamicObjectsVanishWithTheirProcess) {
  firewall_testing::ProbeProcess probe({"hold"});
  ASSERT_EQ(probe.ready().size(), 4u);
  // The persistent set the probe registered is the machine's.
  EXPECT_EQ(Count(winsim::wfp::DumpMachineObjects(), "persistent"), 3u);

  HANDLE engine = nullptr;
  ASSERT_EQ(SievraCreateSession(&engine), 0u);
  auto provider_present = [&](const std::string& text) {
    const json dump = winsim::wfp::DumpObjects();
    for (const json& o : dump["providers"]) {
      if (o["key"] == text) return true;
    }
    return false;
  };
  const std::string dynamic_provider = probe.ready()[1];
  const bool seen_while_alive = provider_present(dynamic_provider);
  probe.Kill();
  EXPECT_FALSE(provider_present(dynamic_provider));
  EXPECT_EQ(Count(winsim::wfp::DumpMachineObjects(), "persistent"), 3u);
  SievraDestroySession(engine);
  if (!seen_while_alive) GTEST_SKIP() << "this engine keeps dynamic objects per process";
}

}  // namespace
