// Routes added, remembered, refused and deleted through the simulated forwarding table.
#include "routes/route_table.h"

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "win/iphlp.h"
#include "winsim/network.h"
#include "winsim/testing/fresh_machine.h"
#include "winsim/wfp_hooks.h"

namespace {

using winsim::network::Route;

// The Ethernet adapter's index comes from the simulated machine, while the tunnel's is chosen here
// and only has to differ from it.
constexpr std::uint32_t kEthernet = winsim::network::kDefaultEthernetIndex;
constexpr std::uint32_t kTunnel = 20;
// Expected rows on the tunnel carry 5 here, the same figure as the tunnel adapter's metric.
constexpr std::uint32_t kTunnelMetric = 5;  // a row's metric includes it: 5 is route metric 0
constexpr std::uint32_t kEthernetMetric = 25;

class Routes : public winsim::testing::MachineTest {
 protected:
  // Each test starts from the fresh machine plus one tunnel adapter, so routes through index 20
  // are accepted.
  void SetUp() override {
    winsim::network::Adapter tunnel;
    tunnel.index = kTunnel;
    tunnel.friendly_name = L"ORVANE-WireGuard";
    tunnel.ipv4 = {{"10.8.0.2", 32}};
    tunnel.metric = kTunnelMetric;
    winsim::network::AddAdapter(tunnel);
    // Snapshot taken after the adapter exists, so any routes the adapter brings count as the
    // system's own and Added() slices them off.
    system_before_ = winsim::network::ListRoutes();
  }
  void TearDown() override {
    // Clears injected failures and size-answer hooks even when a test stops early, so they cannot
    // leak into the next test.
    winsim::wfp::ClearInjectedResults();
    winsim::network::ClearSizeAnswerChanges();
  }

  // The system's routes that this test added, in table order.
  std::vector<Route> Added() const {
    // Assumes ListRoutes keeps the earlier rows first and appends new ones; the tests delete only
    // their own rows, so the prefix keeps its length.
    std::vector<Route> all = winsim::network::ListRoutes();
    return {all.begin() + static_cast<std::ptrdiff_t>(system_before_.size()), all.end()};
  }

  std::vector<Route> system_before_;
};

Route Row(const char* destination, const char* mask, const char* next_hop, std::uint32_t index,
          std::uint32_t metric) {
  // The trailing fixed values are the ones every expected row in these tests carries.
  return {destination, mask, next_hop, index, metric, 3, 3, 0};
}

TEST_F(Routes, CreateRouteAddsTheRowAndRemembersItsTexts) {
  RouteTable table;
  // Starting at 1 lets the next check prove that CreateRoute wrote 0 rather than leaving the value
  // alone.
  DWORD error = 1;
  ASSERT_TRUE(CreateRoute(table, "0.0.0.0", "0.0.0.0", "10.8.0.2", kTunnel, 32000, &error));
  EXPECT_EQ(error, 0u);
  ASSERT_TRUE(CreateRoute(table, "1.1.1.1", "255.255.255.255", "10.8.0.2", kTunnel,
                          kTunnelMetric, &error));
  EXPECT_EQ(Added(),
            (std::vector<Route>{Row("0.0.0.0", "0.0.0.0", "10.8.0.2", kTunnel, 32000),
                                Row("1.1.1.1", "255.255.255.255", "10.8.0.2", kTunnel, 5)}));
  ASSERT_EQ(table.size(), 2u);
  EXPECT_EQ(table[0].destination, "0.0.0.0");
  EXPECT_EQ(table[1].destination, "1.1.1.1");
  EXPECT_EQ(table[1].mask, "255.255.255.255");
  EXPECT_EQ(table[1].next_hop, "10.8.0.2");
  // The host route wins by its prefix; between the two default routes the lower metric wins.
  DWORD best = 0;
  ASSERT_EQ(GetBestInterface(inet_addr("1.1.1.1"), &best), 0u);
  EXPECT_EQ(best, kTunnel);
  ASSERT_EQ(GetBestInterface(inet_addr("8.8.8.8"), &best), 0u);
  EXPECT_EQ(best, kEthernet);
}

TEST_F(Routes, RefusedRoutesAreNotRememberedAndLeaveTheSystemTable) {
  RouteTable table;
  DWORD error = 0;
  // Added first so that the "same route again" case has a duplicate to run into.
  ASSERT_TRUE(CreateRoute(table, "9.9.9.9", "255.255.255.255", "10.8.0.2", kTunnel, 30, &error));
  // Every refused case below must leave both this system table and the remembered table (one
  // entry) exactly as they are.
  const std::vector<Route> before = winsim::network::ListRoutes();
  struct Case {
    const char* name;
    const char* destination;
    const char* mask;
    const char* next_hop;
    std::uint32_t index;
    std::uint32_t metric;
    DWORD error;
  };
  // The text cases (prefix length, empty, host name, null) are stopped by the dotted-address check
  // before any system call; the others reach CreateIpForwardEntry and are refused by the system.
  const Case cases[] = {
      {"same route again", "9.9.9.9", "255.255.255.255", "10.8.0.2", kTunnel, 30, 5010},
      {"interface no adapter has", "9.9.9.8", "255.255.255.255", "10.8.0.2", 99, 30, 87},
      {"mask that is no subnet mask", "9.9.9.0", "255.0.255.0", "10.8.0.2", kTunnel, 30, 87},
      {"destination bits outside the mask", "9.9.9.9", "255.255.255.0", "10.8.0.2", kTunnel, 30,
       87},
      {"address with a prefix length", "9.9.9.7", "255.255.255.255", "10.8.0.2/32", kTunnel, 30,
       87},
      {"empty next hop", "9.9.9.7", "255.255.255.255", "", kTunnel, 30, 87},
      {"host name", "dns.example", "255.255.255.255", "10.8.0.2", kTunnel, 30, 87},
      {"missing text", nullptr, "255.255.255.255", "10.8.0.2", kTunnel, 30, 87},
      // The metric holds the interface's: Windows refuses one below it.
      {"metric below the tunnel's", "9.9.9.6", "255.255.255.255", "10.8.0.2", kTunnel, 4, 160},
      {"metric 0 on the wired adapter", "9.9.9.6", "255.255.255.255", "192.168.1.1", kEthernet,
       0, 160},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Reset so that each case checks the value written by its own call.
    error = 0;
    EXPECT_FALSE(
        CreateRoute(table, c.destination, c.mask, c.next_hop, c.index, c.metric, &error));
    EXPECT_EQ(error, c.error);
    EXPECT_EQ(table.size(), 1u);
    EXPECT_EQ(winsim::network::ListRoutes(), before);
  }
}

TEST_F(Routes, DeleteRouteRemovesEveryRowWithThatDestinationMaskAndNextHop) {
  RouteTable table;
  DWORD error = 0;
  ASSERT_TRUE(CreateRoute(table, "5.5.5.5", "255.255.255.255", "10.8.0.2", kTunnel, 30, &error));
  // Same destination, mask and next hop on another interface, so the deletion below has to remove
  // rows across interfaces.
  ASSERT_TRUE(CreateRoute(table, "5.5.5.5", "255.255.255.255", "10.8.0.2", kEthernet, 30, &error));
  ASSERT_TRUE(
      CreateRoute(table, "5.5.5.5", "255.255.255.255", "192.168.1.1", kEthernet, 30, &error));
  error = 1;
  EXPECT_TRUE(DeleteRoute("5.5.5.5", "255.255.255.255", "10.8.0.2", &error));
  EXPECT_EQ(error, 0u);
  EXPECT_EQ(Added(),
            (std::vector<Route>{Row("5.5.5.5", "255.255.255.255", "192.168.1.1", kEthernet, 30)}));
  // Nothing left to match: still success.
  error = 1;
  EXPECT_TRUE(DeleteRoute("5.5.5.5", "255.255.255.255", "10.8.0.2", &error));
  EXPECT_EQ(error, 0u);
  // The system table still holds its original rows plus that one survivor.
  EXPECT_EQ(winsim::network::ListRoutes().size(), system_before_.size() + 1);
}

TEST_F(Routes, DeleteRouteReportsTheFailingCall) {
  RouteTable table;
  DWORD error = 0;
  ASSERT_TRUE(CreateRoute(table, "6.6.6.6", "255.255.255.255", "10.8.0.2", kTunnel, 30, &error));
  ASSERT_TRUE(CreateRoute(table, "6.6.6.6", "255.255.255.255", "10.8.0.2", kEthernet, 30, &error));
  struct Case {
    const char* function;
    DWORD result;
    std::size_t rows_left;
  };
  const Case cases[] = {
      {"GetIpForwardTable", ERROR_NOT_SUPPORTED, 2},
      {"DeleteIpForwardEntry", ERROR_ACCESS_DENIED, 2},  // the walk stops at the first failure
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.function);
    winsim::wfp::InjectResult(c.function, c.result);
    EXPECT_FALSE(DeleteRoute("6.6.6.6", "255.255.255.255", "10.8.0.2", &error));
    EXPECT_EQ(error, c.result);
    EXPECT_EQ(Added().size(), c.rows_left);
    winsim::wfp::ClearInjectedResults();
  }
}

// A table that grows between DeleteRoute's size query and its read (as while a tunnel comes up)
// is read again; one that never stops growing is a failure, never "nothing matched".
TEST_F(Routes, DeleteRouteReadsATableThatGrewWhileItWasRead) {
  RouteTable table;
  DWORD error = 0;
  ASSERT_TRUE(CreateRoute(table, "6.6.6.6", "255.255.255.255", "10.8.0.2", kTunnel, 30, &error));
  winsim::network::ChangeAfterSizeAnswer("GetIpForwardTable", [] {
    winsim::network::AddRoute(Row("3.3.3.3", "255.255.255.255", "10.8.0.2", kTunnel, 30));
  });
  error = 1;
  EXPECT_TRUE(DeleteRoute("6.6.6.6", "255.255.255.255", "10.8.0.2", &error));
  EXPECT_EQ(error, 0u);
  EXPECT_EQ(Added(), (std::vector<Route>{Row("3.3.3.3", "255.255.255.255", "10.8.0.2", kTunnel, 30)}));

  // Growing before every read.
  int grown = 0;
  // The hook registers itself again, so every size answer adds another 4.4.4.n row; grow is
  // captured by reference and must outlive the hook, which is why the hooks are cleared before the
  // test ends.
  std::function<void()> grow = [&grow, &grown] {
    const std::string destination = "4.4.4." + std::to_string(++grown);
    winsim::network::AddRoute(Row(destination.c_str(), "255.255.255.255", "10.8.0.2", kTunnel, 30));
    winsim::network::ChangeAfterSizeAnswer("GetIpForwardTable", grow);
  };
  winsim::network::ChangeAfterSizeAnswer("GetIpForwardTable", grow);
  EXPECT_FALSE(DeleteRoute("3.3.3.3", "255.255.255.255", "10.8.0.2", &error));
  // After the initial size query and four reads that all come back too small, ReadGrowingTable
  // returns the too-small answer unchanged and DeleteRoute reports it.
  EXPECT_EQ(error, static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  winsim::network::ClearSizeAnswerChanges();
  const std::vector<Route> left = Added();
  EXPECT_TRUE(std::find(left.begin(), left.end(),
                        Row("3.3.3.3", "255.255.255.255", "10.8.0.2", kTunnel, 30)) != left.end());
}

// What ClearRoutes could not delete it keeps, so the route is not left on the machine unknown.
TEST_F(Routes, ClearRoutesDeletesWhatWasAddedAndKeepsWhatItCouldNotDelete) {
  RouteTable empty;
  // Clearing an empty table makes no system calls that change anything.
  ClearRoutes(empty);
  EXPECT_TRUE(empty.empty());
  EXPECT_EQ(winsim::network::ListRoutes(), system_before_);

  RouteTable table;
  DWORD error = 0;
  ASSERT_TRUE(CreateRoute(table, "0.0.0.0", "0.0.0.0", "10.8.0.2", kTunnel, 32000, &error));
  ASSERT_TRUE(CreateRoute(table, "7.7.7.7", "255.255.255.255", "10.8.0.2", kTunnel, 32000, &error));
  ASSERT_TRUE(CreateRoute(table, "8.8.4.4", "255.255.255.255", "10.8.0.2", kTunnel, 32000, &error));
  // A route someone else added through the tunnel stays when its key differs.
  ASSERT_EQ(winsim::network::AddRoute(Row("4.4.4.4", "255.255.255.255", "10.8.0.2", kTunnel, 5)),
            0u);
  winsim::wfp::InjectResult("DeleteIpForwardEntry", ERROR_ACCESS_DENIED);  // first deletion fails
  ClearRoutes(table);
  ASSERT_EQ(table.size(), 1u);
  EXPECT_EQ(table[0].destination, "0.0.0.0");
  EXPECT_EQ(Added(),
            (std::vector<Route>{Row("0.0.0.0", "0.0.0.0", "10.8.0.2", kTunnel, 32000),
                                Row("4.4.4.4", "255.255.255.255", "10.8.0.2", kTunnel, 5)}));
  // The next clear tries it again.
  ClearRoutes(table);
  EXPECT_TRUE(table.empty());
  EXPECT_EQ(Added(),
            (std::vector<Route>{Row("4.4.4.4", "255.255.255.255", "10.8.0.2", kTunnel, 5)}));

  // A table that cannot be read deletes nothing, and nothing is forgotten.
  ASSERT_TRUE(CreateRoute(table, "7.7.7.7", "255.255.255.255", "10.8.0.2", kTunnel, 32000, &error));
  winsim::wfp::InjectResult("GetIpForwardTable", ERROR_NOT_SUPPORTED);
  ClearRoutes(table);
  EXPECT_EQ(table.size(), 1u);
}

}  // namespace
