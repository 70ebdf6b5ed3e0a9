// vorlent_plugin loaded and registered as the application does it, reading rates from the
// machine's interface table against a held steady clock.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>

#include "platform_version_cases.h"
#include "plugin_testing.h"
#include "win/iphlp.h"
#include "winsim/debug_output.h"
#include "winsim/network.h"
#include "winsim/steady_clock.h"
#include "winsim/testing/fresh_machine.h"
#include "winsim/wfp_hooks.h"

namespace {

using flutter::EncodableValue;
using winsim::network::Adapter;

Adapter MakeAdapter(std::uint32_t index, std::uint32_t type, std::uint8_t mac_last) {
  Adapter a;
  a.index = index;
  a.type = type;
  a.physical_address = {0x10, 0x20, 0x30, 0x40, 0x50, mac_last};
  return a;
}

class VorlentPluginTest : public winsim::testing::MachineTest {
 protected:
  void SetUp() override {
    winsim::steady_clock::Hold(std::chrono::seconds(1000));
    register_ = plugin_testing::LoadPlugin(plugin_testing::BinDir() / "vorlent_plugin.dll",
                                           "VorlentPluginCApiRegisterWithRegistrar");
    ASSERT_NE(register_, nullptr);
    register_(engine_.registrar("VorlentPluginCApi"));
  }
  void TearDown() override {
    winsim::steady_clock::Hold(std::nullopt);
    winsim::wfp::ClearInjectedResults();
  }

  plugin_testing::Bytes Rate(std::int64_t value) {
    return plugin_testing::SuccessReply(EncodableValue(value));
  }
  // Both directions take a sample now, so the next query measures from here.
  void Baseline() {
    engine_.Call("vorlent", "getDownLoadSpeed");
    engine_.Call("vorlent", "getUpLoadSpeed");
  }

  plugin_testing::RegisterFunction register_ = nullptr;
  plugin_testing::EngineWithView engine_;
};

TEST_F(VorlentPluginTest, PlatformVersionFollowsTheSystem) {
  plugin_testing::ExpectPlatformVersions(engine_, "vorlent");
}

TEST_F(VorlentPluginTest, UnknownNamesAreNotImplemented) {
  plugin_testing::ExpectNotImplemented(engine_, "vorlent", {"getDownloadSpeed", "getSpeed"});
}

// Counted: fast, wireless and gigabit adapters that are up and have a hardware address, each
// address once (the lowest index wins). Not counted: wired type 6, loopback, down adapters.
TEST_F(VorlentPluginTest, RatesCountOnlyPhysicalAdaptersOnceEach) {
  Adapter gigabit = MakeAdapter(4, IF_TYPE_GIGABITETHERNET, 1);
  Adapter filter_on_gigabit = MakeAdapter(12, IF_TYPE_GIGABITETHERNET, 1);
  Adapter wifi = MakeAdapter(7, IF_TYPE_IEEE80211, 2);
  Adapter wired = MakeAdapter(5, IF_TYPE_ETHERNET_CSMACD, 3);
  Adapter down = MakeAdapter(6, IF_TYPE_FASTETHER, 4);
  down.oper_status = 2;
  Adapter loopback = MakeAdapter(1, IF_TYPE_SOFTWARE_LOOPBACK, 5);
  for (const Adapter& a : {filter_on_gigabit, gigabit, wifi, wired, down, loopback}) {
    winsim::network::AddAdapter(a);
  }
  Baseline();

  winsim::steady_clock::Advance(std::chrono::seconds(2));
  winsim::network::SetOctetCounters(4, 600000, 100000);
  winsim::network::SetOctetCounters(7, 400000, 300000);
  winsim::network::SetOctetCounters(12, 90000000, 90000000);
  winsim::network::SetOctetCounters(5, 90000000, 90000000);
  winsim::network::SetOctetCounters(6, 90000000, 90000000);
  winsim::network::SetOctetCounters(1, 90000000, 90000000);

  // 1,000,000 octets received and 400,000 sent over 2 s; asking for the download rate leaves
  // the upload interval whole.
  EXPECT_EQ(engine_.Call("vorlent", "getDownLoadSpeed"), Rate(500000));
  EXPECT_EQ(engine_.Call("vorlent", "getUpLoadSpeed"), Rate(200000));
  // Right after, nothing more moved.
  winsim::steady_clock::Advance(std::chrono::seconds(1));
  EXPECT_EQ(engine_.Call("vorlent", "getDownLoadSpeed"), Rate(0));
}

TEST_F(VorlentPluginTest, WrappedOrVanishedCountersGiveZeroNotAHugeRate) {
  Adapter wifi = MakeAdapter(7, IF_TYPE_IEEE80211, 2);
  wifi.in_octets = 0xFFFFFF00u;
  wifi.out_octets = 0xFFFFFF00u;
  winsim::network::AddAdapter(wifi);
  Baseline();

  winsim::steady_clock::Advance(std::chrono::seconds(1));
  winsim::network::SetOctetCounters(7, 0x100, 0x100);
  EXPECT_EQ(engine_.Call("vorlent", "getDownLoadSpeed"), Rate(0));
  EXPECT_EQ(engine_.Call("vorlent", "getUpLoadSpeed"), Rate(0));
  // The new value is the baseline from here on.
  winsim::steady_clock::Advance(std::chrono::seconds(1));
  winsim::network::SetOctetCounters(7, 0x100 + 3000, 0x100);
  EXPECT_EQ(engine_.Call("vorlent", "getDownLoadSpeed"), Rate(3000));

  winsim::steady_clock::Advance(std::chrono::seconds(1));
  winsim::network::RemoveAdapter(7);
  EXPECT_EQ(engine_.Call("vorlent", "getDownLoadSpeed"), Rate(0));
}

// An adapter that becomes counted between two readings brings a lifetime counter, not traffic
// of the interval: only adapters counted at both readings give the rate.
TEST_F(VorlentPluginTest, AdapterCountedOnlySinceTheLastReadingAddsNothingToTheRate) {
  constexpr std::uint32_t kLifetime = 3000000000u;
  struct Case {
    const char* what;
    void (*before)();        // the machine at the baseline
    void (*change)();        // what happens during the interval
    std::uint32_t newcomer;  // the index of the adapter counted from then on
  };
  const Case cases[] = {
      {"appears", [] {},
       [] {
         Adapter usb = MakeAdapter(9, IF_TYPE_FASTETHER, 3);
         usb.in_octets = usb.out_octets = kLifetime;
         winsim::network::AddAdapter(usb);
       },
       9},
      {"comes up",
       [] {
         Adapter cable = MakeAdapter(9, IF_TYPE_GIGABITETHERNET, 3);
         cable.oper_status = 2;
         cable.in_octets = cable.out_octets = kLifetime;
         winsim::network::AddAdapter(cable);
       },
       [] { winsim::network::SetOperStatus(9, 1); }, 9},
      {"takes over a hardware address",
       [] {
         // The filter row carries the address while the adapter below it is down.
         Adapter adapter = MakeAdapter(3, IF_TYPE_GIGABITETHERNET, 3);
         adapter.oper_status = 2;
         adapter.in_octets = adapter.out_octets = kLifetime;
         winsim::network::AddAdapter(adapter);
         winsim::network::AddAdapter(MakeAdapter(12, IF_TYPE_GIGABITETHERNET, 3));
       },
       [] { winsim::network::SetOperStatus(3, 1); }, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    winsim::testing::FreshMachine machine;
    winsim::network::AddAdapter(MakeAdapter(7, IF_TYPE_IEEE80211, 2));
    c.before();
    Baseline();

    winsim::steady_clock::Advance(std::chrono::seconds(2));
    c.change();
    winsim::network::SetOctetCounters(7, 1000000, 400000);
    EXPECT_EQ(engine_.Call("vorlent", "getDownLoadSpeed"), Rate(500000));
    EXPECT_EQ(engine_.Call("vorlent", "getUpLoadSpeed"), Rate(200000));

    // From its first reading on, the newcomer counts like any other adapter.
    winsim::steady_clock::Advance(std::chrono::seconds(1));
    winsim::network::SetOctetCounters(c.newcomer, kLifetime + 6000, kLifetime + 3000);
    EXPECT_EQ(engine_.Call("vorlent", "getDownLoadSpeed"), Rate(6000));
    EXPECT_EQ(engine_.Call("vorlent", "getUpLoadSpeed"), Rate(3000));
  }
}

TEST_F(VorlentPluginTest, QueriesWithinOneMillisecondAnswerZero) {
  winsim::network::AddAdapter(MakeAdapter(7, IF_TYPE_IEEE80211, 2));
  Baseline();
  winsim::steady_clock::Advance(std::chrono::microseconds(900));
  winsim::network::SetOctetCounters(7, 50000, 50000);
  EXPECT_EQ(engine_.Call("vorlent", "getDownLoadSpeed"), Rate(0));
}

// An unreadable table answers 0 and moves the baseline time; the stored totals stay.
TEST_F(VorlentPluginTest, UnreadableTableAnswersZeroAndKeepsTheTotals) {
  winsim::network::AddAdapter(MakeAdapter(7, IF_TYPE_IEEE80211, 2));
  Baseline();
  winsim::steady_clock::Advance(std::chrono::seconds(1));
  winsim::network::SetOctetCounters(7, 8000, 0);
  winsim::wfp::InjectResult("GetIfTable", ERROR_NOT_SUPPORTED);
  EXPECT_EQ(engine_.Call("vorlent", "getDownLoadSpeed"), Rate(0));
  winsim::steady_clock::Advance(std::chrono::seconds(2));
  EXPECT_EQ(engine_.Call("vorlent", "getDownLoadSpeed"), Rate(4000));
}

// The plugin logs at level 0, below the logger's starting minimum: nothing reaches the debugger.
TEST_F(VorlentPluginTest, RateLinesStayBelowTheLoggersMinimum) {
  winsim::ClearDebugOutput();
  Baseline();
  for (const std::string& line : winsim::CapturedDebugOutput()) {
    EXPECT_EQ(line.find("Traffic"), std::string::npos) << line;
  }
}

}  // namespace
