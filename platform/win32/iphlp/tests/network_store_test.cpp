// Where the machine keeps its network: what a route change writes, and what another process
// reads back after journal lines, torn lines and folds.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../network_json.h"
#include "../network_store.h"
#include "win/iphlp.h"
#include "win/windows.h"
#include "winsim/machine.h"
#include "winsim/network.h"
#include "winsim/testing/fresh_machine.h"
#include "winsim/testing/machine_files.h"

namespace {

using winsim::network::Route;

constexpr std::uint32_t kEthernet = winsim::network::kDefaultEthernetIndex;

using winsim::testing::StateFileText;

std::size_t Lines(const std::string& text) {
  return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

int InChild(const std::function<int()>& fn) {
  const pid_t pid = ::fork();
  if (pid == 0) ::_exit(fn());
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

MIB_IPFORWARDROW Row(const std::string& destination, DWORD metric = 30) {
  MIB_IPFORWARDROW row{};
  row.dwForwardDest = inet_addr(destination.c_str());
  row.dwForwardMask = inet_addr("255.255.255.255");
  row.dwForwardNextHop = inet_addr("192.168.1.1");
  row.dwForwardIfIndex = kEthernet;
  row.dwForwardType = MIB_IPROUTE_TYPE_INDIRECT;
  row.dwForwardProto = MIB_IPPROTO_NETMGMT;
  row.dwForwardMetric1 = metric;
  return row;
}

std::vector<std::string> Destinations(const std::vector<Route>& routes) {
  std::vector<std::string> out;
  for (const Route& r : routes) out.push_back(r.destination);
  return out;
}

// The table as a process that never read it before finds it.
std::vector<Route> ReadAfresh() {
  winsim::network::NetworkStore store;
  return store.Lock().state().routes;
}

using NetworkStore = winsim::testing::MachineTest;

}  // namespace

TEST_F(NetworkStore, ARouteChangeAppendsOneLineAndLeavesTheDocument) {
  ASSERT_EQ(winsim::network::ListRoutes().size(), 2u);
  const std::string document = StateFileText("network.json");
  const std::size_t lines = Lines(StateFileText("network.journal"));
  MIB_IPFORWARDROW added = Row("1.1.1.1");
  MIB_IPFORWARDROW twice = Row("1.1.1.1");
  MIB_IPFORWARDROW refused = Row("1.1.1.2", 1);
  ASSERT_EQ(CreateIpForwardEntry(&added), 0u);
  EXPECT_EQ(CreateIpForwardEntry(&twice), static_cast<DWORD>(ERROR_OBJECT_ALREADY_EXISTS));
  EXPECT_EQ(CreateIpForwardEntry(&refused), static_cast<DWORD>(ERROR_BAD_ARGUMENTS));
  EXPECT_EQ(Lines(StateFileText("network.journal")), lines + 1);
  ASSERT_EQ(DeleteIpForwardEntry(&added), 0u);
  EXPECT_EQ(DeleteIpForwardEntry(&added), static_cast<DWORD>(ERROR_NOT_FOUND));
  EXPECT_EQ(Lines(StateFileText("network.journal")), lines + 2);
  EXPECT_EQ(StateFileText("network.json"), document);
}

// This process read the table before; another adds and deletes routes, and changes an adapter.
TEST_F(NetworkStore, AnotherProcessesChangesAreSeenByAProcessThatReadBefore) {
  ASSERT_EQ(winsim::network::ListRoutes().size(), 2u);
  EXPECT_EQ(InChild([] {
              for (const char* d : {"1.1.1.1", "1.1.1.2", "1.1.1.3"}) {
                MIB_IPFORWARDROW row = Row(d);
                if (CreateIpForwardEntry(&row) != 0) return 1;
              }
              MIB_IPFORWARDROW gone = Row("1.1.1.2");
              return DeleteIpForwardEntry(&gone) == 0 ? 0 : 2;
            }),
            0);
  const std::vector<std::string> expected{"127.0.0.0", "0.0.0.0", "1.1.1.1", "1.1.1.3"};
  EXPECT_EQ(Destinations(winsim::network::ListRoutes()), expected);
  EXPECT_EQ(Destinations(ReadAfresh()), expected);
  EXPECT_EQ(InChild([] { return winsim::network::SetOperStatus(kEthernet, 2) ? 0 : 1; }), 0);
  EXPECT_EQ(winsim::network::FindAdapter(kEthernet)->oper_status, 2u);
  EXPECT_EQ(Destinations(winsim::network::ListRoutes()), expected);
}

TEST_F(NetworkStore, ALineCutShortByAWriterThatDiedIsDroppedAndWrittenOver) {
  MIB_IPFORWARDROW first = Row("1.1.1.1");
  ASSERT_EQ(CreateIpForwardEntry(&first), 0u);
  { std::ofstream(winsim::StateDir() / "network.journal", std::ios::app) << R"({"add":{"dest)"; }
  EXPECT_EQ(ReadAfresh().size(), 3u);
  MIB_IPFORWARDROW second = Row("1.1.1.2");
  ASSERT_EQ(CreateIpForwardEntry(&second), 0u);
  EXPECT_EQ(Destinations(ReadAfresh()),
            (std::vector<std::string>{"127.0.0.0", "0.0.0.0", "1.1.1.1", "1.1.1.2"}));
  EXPECT_EQ(StateFileText("network.journal").find(R"("dest{)"), std::string::npos);
}

// A reader that finds the journal at the size it read takes nothing to have changed; a writer
// that writes over a cut line of its own line's length must not leave the journal at that size.
TEST_F(NetworkStore, ALineWrittenOverACutLineOfTheSameLengthIsSeenByAReaderThatReadTheCutLine) {
  ASSERT_EQ(winsim::network::ListRoutes().size(), 2u);
  const Route route{"1.1.1.1", "255.255.255.255", "192.168.1.1", kEthernet, 55};
  const std::string line = nlohmann::json{{"add", winsim::network::RouteJson(route)}}.dump();
  { std::ofstream(winsim::StateDir() / "network.journal", std::ios::app) << line << '}'; }
  winsim::network::NetworkStore reader;
  ASSERT_EQ(reader.Read().state().routes.size(), 2u);
  winsim::network::NetworkStore writer;
  writer.Lock().AddRoute(route);
  EXPECT_EQ(Destinations(reader.Read().state().routes),
            (std::vector<std::string>{"127.0.0.0", "0.0.0.0", "1.1.1.1"}));
}

// Routes come and go for as long as a tunnel is up: the journal is folded into the document
// instead of growing without end, and a process reading afresh finds the same table.
TEST_F(NetworkStore, AJournalOutgrowingTheDocumentIsFoldedIntoIt) {
  MIB_IPFORWARDROW kept = Row("1.1.1.1");
  ASSERT_EQ(CreateIpForwardEntry(&kept), 0u);
  bool folded = false;
  for (int i = 0; i < 20000 && !folded; ++i) {
    const auto before = std::filesystem::file_size(winsim::StateDir() / "network.journal");
    MIB_IPFORWARDROW row = Row("10.0." + std::to_string(i / 250) + "." + std::to_string(i % 250));
    ASSERT_EQ(CreateIpForwardEntry(&row), 0u);
    ASSERT_EQ(DeleteIpForwardEntry(&row), 0u);
    folded = std::filesystem::file_size(winsim::StateDir() / "network.journal") < before;
  }
  EXPECT_TRUE(folded);
  EXPECT_LT(StateFileText("network.journal").size(), 1024u * 1024u);
  EXPECT_EQ(Destinations(ReadAfresh()),
            (std::vector<std::string>{"127.0.0.0", "0.0.0.0", "1.1.1.1"}));
}

// Children forked from a process that has used the network add routes while it adds its own:
// one writer at a time holds across them all, and no route is lost.
TEST_F(NetworkStore, ProcessesForkedFromAUserOfTheNetworkWriteOneAtATime) {
  ASSERT_EQ(winsim::network::ListRoutes().size(), 2u);
  constexpr int kWriters = 4;
  constexpr int kRoutesEach = 60;
  const auto add_routes = [](int writer) {
    for (int i = 0; i < kRoutesEach; ++i) {
      MIB_IPFORWARDROW row = Row("10." + std::to_string(writer) + ".0." + std::to_string(i + 1));
      if (CreateIpForwardEntry(&row) != 0) return 1;
    }
    return 0;
  };
  std::vector<pid_t> children;
  for (int writer = 1; writer < kWriters; ++writer) {
    const pid_t pid = ::fork();
    if (pid == 0) ::_exit(add_routes(writer));
    children.push_back(pid);
  }
  EXPECT_EQ(add_routes(0), 0);
  for (const pid_t pid : children) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  const std::size_t expected = 2 + kWriters * kRoutesEach;
  EXPECT_EQ(winsim::network::ListRoutes().size(), expected);
  EXPECT_EQ(ReadAfresh().size(), expected);
}
