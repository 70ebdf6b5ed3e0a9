// Route mode against the system's forwarding table: a route the system refuses is logged with its
// code and answered, never taking away protection the run made; routes that left with an earlier
// tunnel's interface do not stand in the way of the next connection's.
#include <algorithm>
#include <string>
#include <vector>

#include "controller_fixture.h"
#include "routes/route_table.h"
#include "win/iphlp.h"
#include "win/svc.h"

namespace {

using split_tunnel_testing::ControllerTest;
using split_tunnel_testing::kTunnelAddress;
using split_tunnel_testing::kTunnelDns;
using split_tunnel_testing::kTunnelIndex;

std::size_t DynamicObjects() {
  const nlohmann::json dump = winsim::wfp::DumpObjects();
  std::size_t count = 0;
  for (const char* kind : {"providers", "subLayers", "callouts", "providerContexts", "filters"}) {
    for (const nlohmann::json& object : dump[kind]) count += object["lifetime"] == "dynamic";
  }
  return count;
}

std::vector<std::string> LinesAt(plog::Severity severity) {
  std::vector<std::string> out;
  for (const rpc_testing::LogLine& line : rpc_testing::LogCapture::Instance().Lines()) {
    if (line.severity == severity) out.push_back(line.message);
  }
  return out;
}

class RouteModeTest : public ControllerTest {
 protected:
  // VpnPreConnect and the tunnel's coming up, in route mode.
  void ConnectRouteMode(std::vector<std::string> ips) {
    ASSERT_EQ(controller().DriverStart(), SERVICE_RUNNING);
    ASSERT_EQ(controller().GetUserConfig(true, 1, "route", {}, std::move(ips)), 0);
    BringTunnelUp();
    controller().GetLocalConfig();
    ASSERT_EQ(controller().split_config().network_if_index, kTunnelIndex);
  }
};

// The tunnel's own two routes come before any filter, so their refusal leaves nothing; a listed
// address's route comes after the DNS rules and the tunnel permit, which stay in force.
TEST_F(RouteModeTest, ARefusedRouteIsLoggedWithItsCodeAndNeverTakesProtectionAway) {
  struct Case {
    const char* name;
    int skip;  // CreateIpForwardEntry calls that pass before the refused one
    DWORD refusal;
    std::string logged;
    std::size_t routes_kept;
    bool filters_kept;
  };
  const Case cases[] = {
      {"default route", 0, ERROR_ACCESS_DENIED, "route refused: 0.0.0.0 ec: 5", 0, false},
      {"DNS route", 1, ERROR_BAD_ARGUMENTS,
       std::string("route refused: ") + kTunnelDns + " ec: 160", 0, false},
      {"listed address", 2, ERROR_INVALID_PARAMETER, "route refused: 198.51.100.7 ec: 87", 2, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    log().Clear();
    const std::vector<winsim::network::Route> routes_before = winsim::network::ListRoutes();
    ConnectRouteMode({"198.51.100.7"});
    winsim::wfp::InjectResultAfter("CreateIpForwardEntry", c.refusal, c.skip);
    EXPECT_EQ(controller().SetNetworkStrategy(), PLUGIN::VPN::kPolicyRouteRefused);
    EXPECT_NE(controller().state(), PLUGIN::VPN::kSplitTunnelPolicyApplied);
    EXPECT_EQ(LinesAt(plog::error), std::vector<std::string>{c.logged});
    EXPECT_EQ(controller().routes().size(), c.routes_kept);
    EXPECT_EQ(winsim::network::ListRoutes().size(), routes_before.size() + c.routes_kept);
    EXPECT_EQ(DynamicObjects() > 0, c.filters_kept);
    // The retry is not refused as a policy in force: it applies the whole policy.
    EXPECT_EQ(controller().SetNetworkStrategy(), 0);
    EXPECT_EQ(controller().routes().size(), 3u);
    controller().ClearNetworkStrategy();
    controller().ClearConfig();
    EXPECT_EQ(winsim::network::ListRoutes(), routes_before);
  }
}

// A listed address that is the DNS server: its route is already there, which is no refusal.
TEST_F(RouteModeTest, ARouteAlreadyInTheTableIsNoRefusal) {
  ConnectRouteMode({kTunnelDns});
  EXPECT_EQ(controller().SetNetworkStrategy(), 0);
  EXPECT_TRUE(LinesAt(plog::error).empty());
  EXPECT_EQ(controller().routes().size(), 2u);
}

// Windows takes an interface's routes away with it: routes an earlier service run added through
// the earlier tunnel do not make the next connection's routes "already there" and unremembered,
// so nothing outlives its disconnect.
TEST_F(RouteModeTest, RoutesLeaveWithTheTunnelInterfaceAndTheNextConnectionOwnsItsOwn) {
  const std::vector<winsim::network::Route> routes_before = winsim::network::ListRoutes();
  BringTunnelUp();
  RouteTable earlier_run;  // a service process that ended without clearing
  DWORD error = 0;
  ASSERT_TRUE(CreateRoute(earlier_run, kTunnelDns, "255.255.255.255", kTunnelAddress, kTunnelIndex,
                          32000, &error));
  ASSERT_TRUE(CreateRoute(earlier_run, "198.51.100.7", "255.255.255.255", kTunnelAddress,
                          kTunnelIndex, 32000, &error));
  ASSERT_TRUE(winsim::network::RemoveAdapter(kTunnelIndex));  // that tunnel went down
  EXPECT_EQ(winsim::network::ListRoutes(), routes_before);

  ConnectRouteMode({"198.51.100.7"});  // the new tunnel takes the same index
  EXPECT_EQ(controller().SetNetworkStrategy(), 0);
  const std::vector<std::string> debug = LinesAt(plog::debug);
  EXPECT_EQ(std::count(debug.begin(), debug.end(), "CreateRoute() ret(BOOL):1 ec: 0"), 2);
  EXPECT_EQ(controller().routes().size(), 3u);
  controller().ClearNetworkStrategy();
  EXPECT_EQ(winsim::network::ListRoutes(), routes_before);

  // The tunnel going before the disconnect takes the routes; the disconnect then finds none.
  ConnectRouteMode({"198.51.100.7"});
  EXPECT_EQ(controller().SetNetworkStrategy(), 0);
  ASSERT_TRUE(winsim::network::RemoveAdapter(kTunnelIndex));
  EXPECT_EQ(winsim::network::ListRoutes(), routes_before);
  controller().ClearNetworkStrategy();
  EXPECT_TRUE(controller().routes().empty());
}

}  // namespace
