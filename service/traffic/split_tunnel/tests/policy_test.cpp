// The two WireGuard policies as SetNetworkStrategy applies them: the filters each mode adds, in
// the rule table's order, the routes, the refusal of a second run, and a failed run that
// leaves nothing behind so that the next one works.
#include <algorithm>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "controller_fixture.h"
#include "firewall/providers.h"
#include "routes/route_table.h"
#include "rule_dump.h"
#include "split_config/split_config.h"
#include "text/text_conversion.h"
#include "win/svc.h"

namespace {

using split_tunnel_testing::ControllerTest;
using split_tunnel_testing::kTunnelAddress;
using split_tunnel_testing::kTunnelDns;
using split_tunnel_testing::kTunnelIndex;

// A filter as the rule table names it: display name and layer.
using Row = std::pair<std::string, std::string>;

std::vector<Row> FilterRows() {
  std::vector<Row> rows;
  for (const rules_testing::Rule& rule : rules_testing::Rules(rules_testing::Filters())) {
    rows.emplace_back(rule.name, rule.layer);
  }
  return rows;
}

std::size_t DynamicObjects() {
  const nlohmann::json dump = winsim::wfp::DumpObjects();
  std::size_t count = 0;
  for (const char* kind : {"providers", "subLayers", "callouts", "providerContexts", "filters"}) {
    for (const nlohmann::json& object : dump[kind]) count += object["lifetime"] == "dynamic";
  }
  return count;
}

constexpr char kAuthV4[] = "ALE_AUTH_CONNECT_V4";
constexpr char kAuthV6[] = "ALE_AUTH_CONNECT_V6";
constexpr char kBindRedirect[] = "ALE_BIND_REDIRECT_V4";
constexpr char kConnectRedirect[] = "ALE_CONNECT_REDIRECT_V4";
constexpr char kIpPacket[] = "OUTBOUND_IPPACKET_V4";
constexpr char kRedirect[] = "Tamrel Split Tunnel redirect app";

// The kill switch, with the tunnel found.
std::vector<Row> KillSwitchRows() {
  std::vector<Row> rows(6, Row{"Tamrel permit private network", kAuthV4});
  const std::vector<Row> rest = {
      {"Tamrel permit DHCP", kAuthV4},
      {"Tamrel permit VPN tunnel", kAuthV4},
      {"Tamrel permit VPN tunnel", kAuthV6},
      {"Tamrel permit IPv4 loopback", kAuthV4},
      {"Tamrel permit IPv6 loopback", kAuthV6},
      {"Tamrel DNS filter", kAuthV4},
      {"Tamrel block DNS", kAuthV4},
      {"Tamrel block DNS", kAuthV6},
      {"Tamrel block DNS", kAuthV6},
      {"Tamrel block DNS", kIpPacket},
      {"Tamrel DNS filter", kAuthV4},
      {"Tamrel block IPv4", kAuthV4},
      {"Tamrel block IPv6", kAuthV6},
  };
  rows.insert(rows.end(), rest.begin(), rest.end());
  return rows;
}

class PolicyTest : public ControllerTest {
 protected:
  // VpnPreConnect and VpnPostConnect of a WireGuard connection.
  void Connect(bool split_switch, const char* mode, std::vector<std::wstring> apps,
               std::vector<std::string> ips) {
    ASSERT_EQ(controller().DriverStart(), SERVICE_RUNNING);
    ASSERT_EQ(controller().GetUserConfig(split_switch, 1, mode, std::move(apps), std::move(ips)),
              0);
    BringTunnelUp();
    controller().GetLocalConfig();
    ASSERT_EQ(controller().split_config().network_if_index, kTunnelIndex);
  }

  static std::wstring WgQuick() { return InServiceFolder(L"wg-quick.exe"); }
  static std::wstring OrvaneExe() { return InServiceFolder(L"orvane.exe"); }
};

TEST_F(PolicyTest, BypassAddsTheRuleTableInOrderAndHostRoutesViaTheLocalGateway) {
  ASSERT_TRUE(winsim::testing::MachineFileExists(WgQuick()));
  ASSERT_FALSE(winsim::testing::MachineFileExists(OrvaneExe()));
  const std::wstring game = MakeProgram("game.exe");
  const std::wstring missing = L"C:\\Games\\missing.exe";
  std::wstring game_upper = game;
  game_upper.replace(game_upper.size() - 8, 4, L"GAME");
  const std::vector<winsim::network::Route> routes_before = winsim::network::ListRoutes();
  Connect(true, "bypass", {game, missing, game_upper},
          {"198.51.100.7", "198.51.100.7", "203.0.113.5"});

  EXPECT_EQ(controller().SetNetworkStrategy(), 0);
  EXPECT_EQ(controller().state(), PLUGIN::VPN::kSplitTunnelPolicyApplied);

  // Program permits: the programs that exist, once per letter case; the own apps, of which only
  // wg-quick.exe exists here.
  std::vector<Row> expected(2, Row{"Tamrel permit app", kAuthV4});
  const std::vector<Row> kill_switch = KillSwitchRows();
  expected.insert(expected.end(), kill_switch.begin(), kill_switch.end());
  // Redirect filters: every listed program as stored (both letter cases resolve to the same file), the
  // appended orvane.exe and the missing one get none; bind layer first.
  for (const char* layer : {kBindRedirect, kConnectRedirect}) {
    expected.insert(expected.end(), 2, Row{kRedirect, layer});
  }
  // Address permits: one per distinct address.
  expected.insert(expected.end(), 2, Row{"Halvex permit remote address", kAuthV4});
  EXPECT_EQ(FilterRows(), expected);

  std::vector<std::string> permitted;
  for (const rpc_testing::LogLine& line : log().Lines()) {
    if (line.message.rfind("permit app: ", 0) == 0) {
      permitted.push_back(line.message.substr(12));
      EXPECT_EQ(line.function, "PLUGIN::VPN::SplitTunnel::WfpPlicyWireguardExclude");
    }
  }
  EXPECT_EQ(permitted.size(), 2u);
  EXPECT_TRUE(std::find(permitted.begin(), permitted.end(),
                        common::text::Utf8FromWide(WgQuick())) != permitted.end());
  EXPECT_TRUE(log().InOrder({"--------------", "wfp policy:", "permit app: ", "---------------"}));

  // Host routes through the local gateway; the second copy of an address is refused by the
  // system and not remembered.
  std::vector<winsim::network::Route> routes = winsim::network::ListRoutes();
  ASSERT_EQ(routes.size(), routes_before.size() + 2);
  for (const char* address : {"198.51.100.7", "203.0.113.5"}) {
    EXPECT_TRUE(std::any_of(routes.begin(), routes.end(), [&](const winsim::network::Route& r) {
      return r.destination == address && r.mask == "255.255.255.255" &&
             r.next_hop == "192.168.1.1" && r.if_index == winsim::network::kDefaultEthernetIndex;
    })) << address;
  }
  EXPECT_EQ(controller().routes().size(), 2u);

  controller().ClearNetworkStrategy();
  EXPECT_EQ(DynamicObjects(), 0u);
  EXPECT_EQ(winsim::network::ListRoutes(), routes_before);
  EXPECT_TRUE(controller().routes().empty());
  EXPECT_EQ(controller().state(), PLUGIN::VPN::kSplitTunnelPolicyRemoved);
  EXPECT_TRUE(
      log().InOrder({"clear route config", "wfp config start clear", "wfp config finish clear"}));
}

TEST_F(PolicyTest, RouteModeSendsDefaultDnsAndListedAddressesThroughTheTunnel) {
  const std::wstring game = MakeProgram("game.exe");
  const std::vector<winsim::network::Route> routes_before = winsim::network::ListRoutes();
  Connect(true, "route", {game}, {"198.51.100.7"});

  EXPECT_EQ(controller().SetNetworkStrategy(), 0);
  EXPECT_EQ(controller().state(), PLUGIN::VPN::kSplitTunnelPolicyApplied);
  const std::vector<Row> expected = {
      {"Tamrel block DNS", kIpPacket},       {"Tamrel DNS filter", kAuthV4},
      {"Tamrel permit VPN tunnel", kAuthV4}, {"Tamrel permit VPN tunnel", kAuthV6},
      {kRedirect, kConnectRedirect},         {kRedirect, kBindRedirect},
  };
  EXPECT_EQ(FilterRows(), expected);

  const std::vector<winsim::network::Route> routes = winsim::network::ListRoutes();
  ASSERT_EQ(routes.size(), routes_before.size() + 3);
  for (const auto& [destination, mask] :
       std::vector<std::pair<std::string, std::string>>{{"0.0.0.0", "0.0.0.0"},
                                                        {kTunnelDns, "255.255.255.255"},
                                                        {"198.51.100.7", "255.255.255.255"}}) {
    EXPECT_TRUE(std::any_of(routes.begin(), routes.end(), [&](const winsim::network::Route& r) {
      return r.destination == destination && r.mask == mask && r.next_hop == kTunnelAddress &&
             r.if_index == kTunnelIndex && r.metric == 32000u;
    })) << destination;
  }
  EXPECT_EQ(controller().routes().size(), 3u);
  const std::vector<rpc_testing::LogLine> lines = log().Lines();
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [](const rpc_testing::LogLine& line) {
                            return line.message == "CreateRoute() ret(BOOL):1 ec: 0" &&
                                   line.severity == plog::debug;
                          }),
            2);

  controller().ClearNetworkStrategy();
  EXPECT_EQ(DynamicObjects(), 0u);
  EXPECT_EQ(winsim::network::ListRoutes(), routes_before);
}

// With the switch off the kill switch still applies, and only the own apps bypass it.
TEST_F(PolicyTest, DefaultModeAppliesTheKillSwitchForTheOwnAppsOnly) {
  Connect(false, "bypass", {MakeProgram("game.exe")}, {"198.51.100.7"});
  const std::vector<winsim::network::Route> routes_before = winsim::network::ListRoutes();
  EXPECT_EQ(controller().SetNetworkStrategy(), 0);
  EXPECT_EQ(controller().state(), PLUGIN::VPN::kSplitTunnelNoRequest);
  EXPECT_EQ(controller().split_config().apps, std::vector<std::wstring>{OrvaneExe()});

  std::vector<Row> expected = {{"Tamrel permit app", kAuthV4}};  // wg-quick.exe
  const std::vector<Row> kill_switch = KillSwitchRows();
  expected.insert(expected.end(), kill_switch.begin(), kill_switch.end());
  EXPECT_EQ(FilterRows(), expected);
  EXPECT_EQ(winsim::network::ListRoutes(), routes_before);
  EXPECT_TRUE(log().Has("default split rule applied"));

  controller().ClearNetworkStrategy();
  EXPECT_EQ(DynamicObjects(), 0u);
}

// A changed request (another mode, another address) in the same connection is never applied,
// so the run says so instead of reporting success.
TEST_F(PolicyTest, ASecondRunInOneConnectionIsRefusedWithItsOwnCodeAndChangesNothing) {
  Connect(true, "bypass", {MakeProgram("game.exe")}, {"198.51.100.7"});
  ASSERT_EQ(controller().SetNetworkStrategy(), 0);
  const std::vector<Row> first = FilterRows();
  const std::vector<winsim::network::Route> routes = winsim::network::ListRoutes();

  EXPECT_EQ(controller().SetNetworkStrategy(), PLUGIN::VPN::kPolicyAlreadyInForce);
  ASSERT_EQ(controller().GetUserConfig(true, 1, "route", {}, {"203.0.113.5"}), 0);
  EXPECT_EQ(controller().SetNetworkStrategy(), PLUGIN::VPN::kPolicyAlreadyInForce);
  EXPECT_EQ(controller().state(), PLUGIN::VPN::kSplitTunnelRequestStored);
  EXPECT_EQ(FilterRows(), first);
  EXPECT_EQ(winsim::network::ListRoutes(), routes);
  bool refused = false;
  for (const rpc_testing::LogLine& line : log().Lines()) {
    if (line.message == "wfp config already setted") {
      EXPECT_EQ(line.function, refused ? "PLUGIN::VPN::SplitTunnel::WfpPlicyWireguardInclude"
                                       : "PLUGIN::VPN::SplitTunnel::WfpPlicyWireguardExclude");
      refused = true;
      EXPECT_EQ(line.severity, plog::error);
    }
  }
  EXPECT_TRUE(refused);
}

TEST_F(PolicyTest, NothingIsAppliedForLeafOrWithoutARunningDriver) {
  Connect(true, "bypass", {MakeProgram("game.exe")}, {"198.51.100.7"});
  ASSERT_EQ(controller().GetUserConfig(true, 4, "bypass", {}, {"198.51.100.7"}), 0);
  EXPECT_EQ(controller().SetNetworkStrategy(), 0);
  EXPECT_EQ(DynamicObjects(), 0u);

  ASSERT_EQ(controller().GetUserConfig(true, 1, "bypass", {}, {}), 0);
  controller().DriverStop();
  EXPECT_EQ(controller().SetNetworkStrategy(), SERVICE_STOPPED);
  EXPECT_EQ(DynamicObjects(), 0u);
  EXPECT_TRUE(log().Has("exit: driver state 1"));
}

// A routes' list that outlives a mode change is still cleared: the mode is no guide to what
// this object added.
TEST_F(PolicyTest, ClearingRemovesTheRoutesWhateverTheModeSaysNow) {
  const std::vector<winsim::network::Route> routes_before = winsim::network::ListRoutes();
  Connect(true, "route", {}, {"198.51.100.7"});
  ASSERT_EQ(controller().SetNetworkStrategy(), 0);
  ASSERT_EQ(controller().routes().size(), 3u);
  // A new request in the same connection changes the mode before the disconnect.
  ASSERT_EQ(controller().GetUserConfig(false, 4, "", {}, {}), 0);
  controller().ClearNetworkStrategy();
  EXPECT_EQ(winsim::network::ListRoutes(), routes_before);
  EXPECT_TRUE(controller().routes().empty());
}

// A run that cannot make its policy whole answers why. One that made nothing protective (no
// firewall session) leaves nothing; one that added filters keeps every one of them until the
// disconnect. The retry (a second run) replaces the failed run with the whole policy.
TEST_F(PolicyTest, AFailedRunKeepsWhatItAddedAndTheRetryAppliesTheWholePolicy) {
  const struct {
    const char* name;
    const char* mode;
    const char* function;  // failed by injection
    int count;
    int answer;
    bool keeps_filters;
  } cases[] = {
      {"dynamic sublayer, bypass", "bypass", "FwpmSubLayerAdd0", 1,
       PLUGIN::VPN::kPolicyNoProviderObjects, false},
      {"dynamic sublayer, route", "route", "FwpmSubLayerAdd0", 1,
       PLUGIN::VPN::kPolicyNoProviderObjects, false},
      {"kill-switch blocks", "bypass", "FwpmFilterAdd0", 1000,
       PLUGIN::VPN::kPolicyKillSwitchIncomplete, false},
      {"redirect callout, bypass", "bypass", "FwpmCalloutAdd0", 1,
       PLUGIN::VPN::kPolicyRedirectFailed, true},
      {"redirect callout, route", "route", "FwpmCalloutAdd0", 1,
       PLUGIN::VPN::kPolicyRedirectFailed, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    winsim::testing::FreshMachine machine;
    // The machine's persistent objects exist from an earlier connection, so the injected
    // failure meets this run's own objects.
    Tamrel::Service::Firewall::RegisterPermanentObjects();
    const std::vector<winsim::network::Route> routes_before = winsim::network::ListRoutes();
    Connect(true, c.mode, {MakeProgram("game.exe")}, {"198.51.100.7"});
    const int state_before = controller().state();

    winsim::wfp::InjectResult(c.function, FWP_E_IN_USE, c.count);
    EXPECT_EQ(controller().SetNetworkStrategy(), c.answer);
    winsim::wfp::ClearInjectedResults();
    EXPECT_EQ(controller().state(), state_before);
    const std::vector<Row> kept = FilterRows();
    if (c.keeps_filters) {
      // The kill switch (bypass) or the DNS rules (route) stay; no exception follows them.
      const std::vector<Row> expected = std::string(c.mode) == "bypass"
                                            ? KillSwitchRows()
                                            : std::vector<Row>{{"Tamrel block DNS", kIpPacket},
                                                               {"Tamrel DNS filter", kAuthV4},
                                                               {"Tamrel permit VPN tunnel", kAuthV4},
                                                               {"Tamrel permit VPN tunnel", kAuthV6}};
      std::vector<Row> without_permits;
      for (const Row& row : kept) {
        if (row.first != "Tamrel permit app") without_permits.push_back(row);
      }
      EXPECT_EQ(without_permits, expected);
    } else if (c.answer == PLUGIN::VPN::kPolicyNoProviderObjects) {
      EXPECT_EQ(DynamicObjects(), 0u);
      EXPECT_EQ(winsim::network::ListRoutes(), routes_before);
      EXPECT_TRUE(controller().routes().empty());
    }
    // No address permit and no host route of a failed bypass run.
    for (const Row& row : kept) EXPECT_NE(row.first, "Halvex permit remote address");

    EXPECT_EQ(controller().SetNetworkStrategy(), 0);
    EXPECT_EQ(controller().state(), PLUGIN::VPN::kSplitTunnelPolicyApplied);
    std::vector<Row> whole = FilterRows();
    controller().ClearNetworkStrategy();
    EXPECT_EQ(DynamicObjects(), 0u);
    EXPECT_EQ(winsim::network::ListRoutes(), routes_before);
    // The retry's policy is the one a first run makes.
    ASSERT_EQ(controller().SetNetworkStrategy(), 0);
    EXPECT_EQ(FilterRows(), whole);
    EXPECT_EQ(controller().SetNetworkStrategy(), PLUGIN::VPN::kPolicyAlreadyInForce);
    controller().ClearNetworkStrategy();
    controller().ClearConfig();
    EXPECT_EQ(DynamicObjects(), 0u);
    EXPECT_EQ(winsim::network::ListRoutes(), routes_before);
  }
}

// The tunnel's side could not be read: the reply says so (the split configuration's code)
// while the kill switch holds without a tunnel permit, and the retry once the tunnel is there
// applies the whole policy. A UI copy of the WireGuard file that gives no usable address is
// such a case: Windows' reader finds no [Interface] behind a UTF-8 signature.
TEST_F(PolicyTest, MissingTunnelFactsAnswerTheirCodeAndTheRetryAppliesTheWholePolicy) {
  const auto previous_sleeper = common::config::SetAdapterWaitSleeper([](std::uint32_t) {});
  const auto write_conf = [](const std::string& text) {
    winsim::testing::PlantFile(split_tunnel_testing::kTunnelConf, text);
  };
  const struct {
    const char* name;
    std::function<void()> spoil;
    int answer;
  } cases[] = {
      {"configuration file missing",
       [] { ASSERT_TRUE(DeleteFileW(split_tunnel_testing::kTunnelConf)); },
       common::config::kSplitConfigNoConfFile},
      {"tunnel adapter missing", [] { winsim::network::RemoveAdapter(kTunnelIndex); },
       common::config::kSplitConfigNoVpnAdapter},
      {"UI copy begins with a UTF-8 signature",
       [&] {
         write_conf(std::string("\xEF\xBB\xBF[Interface]\r\nAddress = ") + kTunnelAddress +
                    "\r\nDNS = " + kTunnelDns +
                    "\r\n\r\n[Peer]\r\nEndpoint = 203.0.113.9:51820\r\n");
       },
       common::config::kSplitConfigNoTunnelAddress},
      {"no IPv4 tunnel address", [&] { write_conf("[Interface]\r\nAddress = fd00::2/128\r\n"); },
       common::config::kSplitConfigNoTunnelAddress},
      {"tunnel address on no adapter",
       [&] { write_conf("[Interface]\r\nAddress = 10.9.9.9/32\r\n"); },
       common::config::kSplitConfigNoTunnelAddress},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    winsim::testing::FreshMachine machine;
    const std::wstring game = MakeProgram("game.exe");
    ASSERT_EQ(controller().DriverStart(), SERVICE_RUNNING);
    ASSERT_EQ(controller().GetUserConfig(true, 1, "bypass", {game}, {"198.51.100.7"}), 0);
    BringTunnelUp();
    c.spoil();
    controller().GetLocalConfig();
    EXPECT_EQ(controller().SetNetworkStrategy(), c.answer);
    EXPECT_NE(controller().state(), PLUGIN::VPN::kSplitTunnelPolicyApplied);
    // Fail closed: the block rules are there, the tunnel permit is not.
    const std::vector<Row> failed = FilterRows();
    EXPECT_NE(std::find(failed.begin(), failed.end(), Row{"Tamrel block IPv4", kAuthV4}),
              failed.end());
    EXPECT_EQ(std::find(failed.begin(), failed.end(), Row{"Tamrel permit VPN tunnel", kAuthV4}),
              failed.end());

    BringTunnelUp();
    controller().GetLocalConfig();
    ASSERT_EQ(controller().split_config().network_if_index, kTunnelIndex);
    EXPECT_EQ(controller().SetNetworkStrategy(), 0);
    EXPECT_EQ(controller().state(), PLUGIN::VPN::kSplitTunnelPolicyApplied);
    const std::vector<Row> whole = FilterRows();
    EXPECT_EQ(std::count(whole.begin(), whole.end(), Row{"Tamrel permit VPN tunnel", kAuthV4}), 1);
    EXPECT_EQ(std::count(whole.begin(), whole.end(), Row{"Tamrel block IPv4", kAuthV4}), 1);
    EXPECT_FALSE(log().Has("wfp config already setted"));
    controller().DriverStop();
    controller().ClearNetworkStrategy();
    controller().ClearConfig();
    EXPECT_EQ(DynamicObjects(), 0u);
  }
  common::config::SetAdapterWaitSleeper(previous_sleeper);
}

// A host route of this service left in the system by a run that never reached its disconnect
// (a crash) is met again: the run remembers it, so its disconnect removes it.
TEST_F(PolicyTest, AnOwnRouteLeftFromACrashIsRememberedAndRemovedAtDisconnect) {
  const std::vector<winsim::network::Route> routes_before = winsim::network::ListRoutes();
  Connect(true, "bypass", {}, {"198.51.100.7"});
  RouteTable crashed_run;
  DWORD error = 0;
  ASSERT_TRUE(CreateRoute(crashed_run, "198.51.100.7", "255.255.255.255",
                          controller().split_config().local_network_gateway.c_str(),
                          controller().split_config().local_network_index,
                          controller().split_config().local_network_metric, &error));
  // Another route to the same host through another next hop is not this service's.
  // Its metric includes the wired adapter's own (25), as Windows demands.
  RouteTable others;
  ASSERT_TRUE(CreateRoute(others, "203.0.113.5", "255.255.255.255", "192.168.1.1",
                          winsim::network::kDefaultEthernetIndex, 30, &error))
      << error;

  ASSERT_EQ(controller().SetNetworkStrategy(), 0);
  EXPECT_EQ(controller().routes().size(), 1u);
  controller().ClearNetworkStrategy();
  std::vector<winsim::network::Route> after = winsim::network::ListRoutes();
  ASSERT_EQ(after.size(), routes_before.size() + 1);
  for (const winsim::network::Route& route : after) EXPECT_NE(route.destination, "198.51.100.7");
  ClearRoutes(others);
  EXPECT_EQ(winsim::network::ListRoutes(), routes_before);
}

}  // namespace
