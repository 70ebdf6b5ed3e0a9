// Adapter information, best interface, interface entries and the IPv4 forwarding table of the
// simulated machine: buffer protocols, route identity and the documented errors.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "win/iphlp.h"
#include "win/windows.h"
#include "winsim/network.h"
#include "winsim/testing/fresh_machine.h"

namespace {

using winsim::network::Adapter;

constexpr std::uint32_t kEthernet = winsim::network::kDefaultEthernetIndex;

// Turns dotted text into an address in network byte order, the form every MIB row field here
// holds; text that does not parse gives INADDR_NONE, as the last test checks.
IPAddr Ip(const char* dotted) { return inet_addr(dotted); }

// Turns a network-order address back into dotted text. INET_ADDRSTRLEN leaves room for the longest
// dotted quad and its terminator.
std::string Text(DWORD network_order) {
  in_addr a{};
  a.s_addr = network_order;
  char buf[INET_ADDRSTRLEN];
  return inet_ntop(AF_INET, &a, buf, sizeof buf);
}

std::uint32_t AddTunnel(const std::string& address = "10.8.0.2", std::uint8_t prefix = 32) {
  Adapter tunnel;
  tunnel.friendly_name = L"ORVANE-WireGuard";
  tunnel.type = IF_TYPE_PROP_VIRTUAL;
  tunnel.metric = 5;
  tunnel.ipv4 = {{address, prefix}};
  return winsim::network::AddAdapterAtNextIndex(tunnel);
}

// Fields left unset stay zero. The default metric of 30 is above both interface metrics, 25 and 5,
// so creation does not refuse the row for its metric.
MIB_IPFORWARDROW Row(const char* destination, const char* mask, const char* next_hop, DWORD index,
                     DWORD metric = 30) {
  MIB_IPFORWARDROW row{};
  row.dwForwardDest = Ip(destination);
  row.dwForwardMask = Ip(mask);
  row.dwForwardNextHop = Ip(next_hop);
  row.dwForwardIfIndex = index;
  row.dwForwardType = MIB_IPROUTE_TYPE_INDIRECT;
  row.dwForwardProto = MIB_IPPROTO_NETMGMT;
  row.dwForwardMetric1 = metric;
  return row;
}

// The table through the documented two-call protocol.
std::vector<MIB_IPFORWARDROW> ForwardTable(BOOL order) {
  // The first call, with no buffer, must answer "too small" and write the size it needs.
  ULONG size = 0;
  EXPECT_EQ(GetIpForwardTable(nullptr, &size, order),
            static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  std::vector<std::byte> buffer(size);
  auto* table = reinterpret_cast<PMIB_IPFORWARDTABLE>(buffer.data());
  // A buffer one byte short fails too, and the size comes back as the full need, so a caller can
  // retry with the answer.
  ULONG short_size = size - 1;
  EXPECT_EQ(GetIpForwardTable(table, &short_size, order),
            static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_EQ(short_size, size);
  EXPECT_EQ(GetIpForwardTable(table, &size, order), 0u);
  // The rows are copied out before the byte buffer is freed on return; dwNumEntries says how many
  // follow the header.
  return {table->table, table->table + table->dwNumEntries};
}

using IpHelper = winsim::testing::MachineTest;

// Only adapters with IPv4 are listed, in index order: the wired one first, then Wi-Fi even though
// it is down. The IPv6-only adapter and the loopback are left out, and each further address of an
// adapter is another link in IpAddressList.
TEST_F(IpHelper, AdaptersInfoListsIpv4AdaptersWithGatewaysAndNoLoopback) {
  Adapter wifi;
  wifi.friendly_name = L"Wi-Fi";
  wifi.description = L"Wireless";
  wifi.oper_status = IfOperStatusDown;
  wifi.ipv4 = {{"10.1.1.5", 24}, {"10.1.2.5", 16}};
  const std::uint32_t wifi_index = winsim::network::AddAdapterAtNextIndex(wifi);
  Adapter v6_only;
  v6_only.friendly_name = L"v6";
  v6_only.ipv6 = {{"fd00::1", 64}};
  winsim::network::AddAdapterAtNextIndex(v6_only);

  ULONG size = 0;
  // This function answers ERROR_BUFFER_OVERFLOW where the forward table answers
  // ERROR_INSUFFICIENT_BUFFER.
  ASSERT_EQ(GetAdaptersInfo(nullptr, &size), static_cast<ULONG>(ERROR_BUFFER_OVERFLOW));
  std::vector<std::byte> buffer(size);
  auto* list = reinterpret_cast<PIP_ADAPTER_INFO>(buffer.data());
  ULONG short_size = size - 1;
  EXPECT_EQ(GetAdaptersInfo(list, &short_size), static_cast<ULONG>(ERROR_BUFFER_OVERFLOW));
  ASSERT_EQ(GetAdaptersInfo(list, &size), 0u);

  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->Index, kEthernet);
  EXPECT_STREQ(list->IpAddressList.IpAddress.String, "192.168.1.100");
  EXPECT_STREQ(list->IpAddressList.IpMask.String, "255.255.255.0");
  EXPECT_STREQ(list->GatewayList.IpAddress.String, "192.168.1.1");
  // Six bytes of hardware address.
  EXPECT_EQ(list->AddressLength, 6u);
  const IP_ADAPTER_INFO* second = list->Next;
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->Index, wifi_index);  // listed although down
  EXPECT_STREQ(second->Description, "Wireless");
  // An adapter without a gateway shows the all-zero address as text.
  EXPECT_STREQ(second->GatewayList.IpAddress.String, "0.0.0.0");
  ASSERT_NE(second->IpAddressList.Next, nullptr);
  EXPECT_STREQ(second->IpAddressList.Next->IpAddress.String, "10.1.2.5");
  EXPECT_STREQ(second->IpAddressList.Next->IpMask.String, "255.255.0.0");
  // The IPv6-only adapter added above ends the list by being absent.
  EXPECT_EQ(second->Next, nullptr);

  EXPECT_EQ(GetAdaptersInfo(list, nullptr), static_cast<ULONG>(ERROR_INVALID_PARAMETER));
  winsim::network::RemoveAdapter(kEthernet);
  winsim::network::RemoveAdapter(wifi_index);
  // Only the loopback and the IPv6-only adapter remain, and neither is listed, so even the size
  // query answers ERROR_NO_DATA.
  EXPECT_EQ(GetAdaptersInfo(nullptr, &size), static_cast<ULONG>(ERROR_NO_DATA));
}

// These take the row by value so that a test can pass a temporary; the API itself wants a pointer.
DWORD Create(MIB_IPFORWARDROW row) { return CreateIpForwardEntry(&row); }
DWORD Delete(MIB_IPFORWARDROW row) { return DeleteIpForwardEntry(&row); }

TEST_F(IpHelper, BestInterfaceTakesTheLongestPrefixThenTheLowestMetric) {
  const std::uint32_t tunnel = AddTunnel("10.8.0.2", 24);
  ASSERT_EQ(Create(Row("1.1.1.1", "255.255.255.255", "10.8.0.2", tunnel, 500)), 0u);
  ASSERT_EQ(Create(Row("0.0.0.0", "128.0.0.0", "10.8.0.1", tunnel, 32000)), 0u);
  struct Case {
    const char* destination;
    std::uint32_t index;
  };
  const Case cases[] = {
      {"200.1.2.3", kEthernet},     // default route
      {"1.1.1.1", tunnel},          // host route beats the default route
      {"100.1.2.3", tunnel},        // a /1 beats /0 whatever its metric
      {"192.168.1.77", kEthernet},  // the wired subnet, on-link
      {"10.8.0.99", tunnel},        // the tunnel's subnet
      {"127.0.0.1", 1},             // the loopback's own route
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.destination);
    DWORD index = 0;
    EXPECT_EQ(GetBestInterface(Ip(c.destination), &index), 0u);
    EXPECT_EQ(index, c.index);
  }
  DWORD index = 0;
  // A null output pointer is refused before any lookup.
  EXPECT_EQ(GetBestInterface(Ip("8.8.8.8"), nullptr), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  // Routes of a down interface do not count; with no route left the network is unreachable.
  winsim::network::SetOperStatus(tunnel, IfOperStatusDown);
  EXPECT_EQ(GetBestInterface(Ip("1.1.1.1"), &index), 0u);
  EXPECT_EQ(index, kEthernet);
  winsim::network::SetOperStatus(kEthernet, IfOperStatusDown);
  // Preset so the check below can show that a failed lookup leaves the output untouched.
  index = 1234;
  EXPECT_EQ(GetBestInterface(Ip("8.8.8.8"), &index), static_cast<DWORD>(ERROR_NETWORK_UNREACHABLE));
  EXPECT_EQ(index, 1234u);
  winsim::network::SetOperStatus(kEthernet, IfOperStatusUp);
  // The metric of 30 here need not match the stored one; a route is known by destination, mask,
  // next hop and interface, as a later test shows.
  ASSERT_EQ(Delete(Row("0.0.0.0", "0.0.0.0", "192.168.1.1", kEthernet)), 0u);
  // With no default route, the network is unreachable even though the interface is up.
  EXPECT_EQ(GetBestInterface(Ip("8.8.8.8"), &index), static_cast<DWORD>(ERROR_NETWORK_UNREACHABLE));
  // This is still found although the forward table holds no route for it: the wired adapter's own
  // subnet counts as a route.
  EXPECT_EQ(GetBestInterface(Ip("192.168.1.1"), &index), 0u);
}

// A nonzero LUID picks the adapter even when an index is also given. The family must be set, and
// the metric reported is the adapter's interface metric.
TEST_F(IpHelper, InterfaceEntryGivesTheMetric) {
  const std::uint32_t tunnel = AddTunnel();
  const NET_LUID tunnel_luid{winsim::network::FindAdapter(tunnel)->luid};
  struct Case {
    const char* name;
    ADDRESS_FAMILY family;
    std::uint32_t index;
    std::uint64_t luid;
    DWORD result;
    std::uint32_t metric;
  };
  // The wired adapter answers for both families; the tunnel has only an IPv4 address, so an IPv6
  // query for it is not found.
  const Case cases[] = {
      {"wired by index", AF_INET, kEthernet, 0, 0, 25},
      {"tunnel by LUID", AF_INET, 0, tunnel_luid.Value, 0, 5},
      {"LUID wins over index", AF_INET, kEthernet, tunnel_luid.Value, 0, 5},
      {"IPv6 of the wired adapter", AF_INET6, kEthernet, 0, 0, 25},
      {"IPv6 not bound on the tunnel", AF_INET6, tunnel, 0, ERROR_NOT_FOUND, 0},
      {"unknown index", AF_INET, 4242, 0, ERROR_NOT_FOUND, 0},
      {"no family", AF_UNSPEC, kEthernet, 0, ERROR_INVALID_PARAMETER, 0},
      {"neither index nor LUID", AF_INET, 0, 0, ERROR_INVALID_PARAMETER, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MIB_IPINTERFACE_ROW row{};
    row.Family = c.family;
    row.InterfaceIndex = c.index;
    row.InterfaceLuid.Value = c.luid;
    // On success the call fills the row it was given, keeping the family that was asked for.
    EXPECT_EQ(GetIpInterfaceEntry(&row), c.result);
    if (c.result == 0) {
      EXPECT_EQ(row.Metric, c.metric);
      EXPECT_EQ(row.Family, c.family);
      EXPECT_TRUE(row.Connected);
    }
  }
  EXPECT_EQ(GetIpInterfaceEntry(nullptr), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST_F(IpHelper, ForwardTableStartsWithTheLoopbackAndTheDefaultRoute) {
  const std::vector<MIB_IPFORWARDROW> rows = ForwardTable(FALSE);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(Text(rows[0].dwForwardDest), "127.0.0.0");
  EXPECT_EQ(Text(rows[0].dwForwardMask), "255.0.0.0");
  EXPECT_EQ(rows[0].dwForwardIfIndex, 1u);
  EXPECT_EQ(Text(rows[1].dwForwardDest), "0.0.0.0");
  EXPECT_EQ(Text(rows[1].dwForwardNextHop), "192.168.1.1");
  EXPECT_EQ(rows[1].dwForwardIfIndex, kEthernet);
  EXPECT_EQ(rows[1].dwForwardProto, static_cast<DWORD>(MIB_IPPROTO_NETMGMT));
  ULONG size = 0;
  // A null size pointer is refused even when no buffer is passed.
  EXPECT_EQ(GetIpForwardTable(nullptr, nullptr, FALSE),
            static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  // Neither starting route is protected from deletion, and an empty table answers ERROR_NO_DATA
  // instead of a size.
  ASSERT_EQ(Delete(Row("127.0.0.0", "255.0.0.0", "127.0.0.1", 1)), 0u);
  ASSERT_EQ(Delete(Row("0.0.0.0", "0.0.0.0", "192.168.1.1", kEthernet)), 0u);
  EXPECT_EQ(GetIpForwardTable(nullptr, &size, FALSE), static_cast<DWORD>(ERROR_NO_DATA));
}

TEST_F(IpHelper, RoutesAreKnownByDestinationMaskNextHopAndInterface) {
  const std::uint32_t tunnel = AddTunnel();
  // This route is already in place when the cases run. The "same route" case differs from it only
  // in metric, so it is refused as a duplicate, while each other accepted case differs in one
  // identity field and is a new route.
  ASSERT_EQ(Create(Row("5.5.5.5", "255.255.255.255", "10.8.0.2", tunnel)), 0u);
  struct Case {
    const char* name;
    MIB_IPFORWARDROW row;
    DWORD create, remove;  // what creating, then deleting this row answers
  };
  MIB_IPFORWARDROW dhcp = Row("6.6.6.0", "255.255.255.0", "10.8.0.2", tunnel);
  dhcp.dwForwardProto = MIB_IPPROTO_DHCP;
  const Case cases[] = {
      {"same route", Row("5.5.5.5", "255.255.255.255", "10.8.0.2", tunnel, 99), 5010, 0},
      {"other interface", Row("5.5.5.5", "255.255.255.255", "10.8.0.2", kEthernet), 0, 0},
      {"other next hop", Row("5.5.5.5", "255.255.255.255", "10.8.0.9", tunnel), 0, 0},
      {"other mask", Row("5.5.5.0", "255.255.255.0", "10.8.0.2", tunnel), 0, 0},
      {"unknown interface", Row("7.7.7.7", "255.255.255.255", "10.8.0.2", 4242), 87, 1168},
      {"mask with a hole", Row("7.7.0.7", "255.255.0.255", "10.8.0.2", tunnel), 87, 1168},
      {"bits outside the mask", Row("7.7.7.7", "255.255.255.0", "10.8.0.2", tunnel), 87, 1168},
      {"protocol not network management", dhcp, 87, 1168},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Create(c.row), c.create);
    if (c.create == 0) {
      // Any row that was accepted is refused the second time.
      EXPECT_EQ(Create(c.row), static_cast<DWORD>(ERROR_OBJECT_ALREADY_EXISTS));
    }
  }
  EXPECT_EQ(CreateIpForwardEntry(nullptr), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_EQ(DeleteIpForwardEntry(nullptr), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  // The first case's route is the one added before the table; deleting removes each once.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Delete(c.row), c.remove);
    if (c.remove == 0) {
      EXPECT_EQ(Delete(c.row), static_cast<DWORD>(ERROR_NOT_FOUND));
    }
  }
  // The table is back to its two fresh rows, so every accepted create has been undone.
  EXPECT_EQ(ForwardTable(FALSE).size(), 2u);
}

// A row's metric holds the interface's metric (route metric + interface metric): Windows refuses
// one below it, and the best interface compares the rows' metrics as they stand.
TEST_F(IpHelper, RouteMetricIncludesTheInterfaceMetric) {
  const std::uint32_t tunnel = AddTunnel();  // interface metric 5; the wired one has 25
  struct Case {
    const char* name;
    MIB_IPFORWARDROW row;
    DWORD result;
  };
  // Each refused row differs from an accepted one only in metric: 24 against 25 on the wired
  // adapter, 4 against 5 on the tunnel. Zero is below both.
  const Case cases[] = {
      {"below the wired metric", Row("1.1.1.1", "255.255.255.255", "192.168.1.1", kEthernet, 24),
       ERROR_BAD_ARGUMENTS},
      {"zero", Row("1.1.1.2", "255.255.255.255", "192.168.1.1", kEthernet, 0),
       ERROR_BAD_ARGUMENTS},
      {"equal: route metric 0", Row("1.1.1.3", "255.255.255.255", "192.168.1.1", kEthernet, 25), 0},
      {"tunnel, below its metric", Row("1.1.1.4", "255.255.255.255", "10.8.0.2", tunnel, 4),
       ERROR_BAD_ARGUMENTS},
      {"tunnel, above", Row("0.0.0.0", "0.0.0.0", "10.8.0.2", tunnel, 40), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Create(c.row), c.result);
  }
  EXPECT_EQ(ForwardTable(FALSE).size(), 4u);
  // Default routes: the wired one at 25, the tunnel's at 40. Counting the interface metrics again
  // (50 against 45) would pick the tunnel.
  DWORD index = 0;
  ASSERT_EQ(GetBestInterface(Ip("8.8.8.8"), &index), 0u);
  EXPECT_EQ(index, kEthernet);
}

// Windows takes an interface's routes away with the interface.
TEST_F(IpHelper, RemovingAnInterfaceRemovesItsRoutes) {
  const std::uint32_t tunnel = AddTunnel();
  ASSERT_EQ(Create(Row("0.0.0.0", "0.0.0.0", "10.8.0.2", tunnel, 32000)), 0u);
  ASSERT_EQ(Create(Row("1.1.1.1", "255.255.255.255", "10.8.0.2", tunnel, 32000)), 0u);
  ASSERT_EQ(Create(Row("1.1.1.1", "255.255.255.255", "192.168.1.1", kEthernet, 30)), 0u);
  // Two fresh rows plus the three just added.
  ASSERT_EQ(ForwardTable(FALSE).size(), 5u);
  ASSERT_TRUE(winsim::network::RemoveAdapter(tunnel));
  std::vector<std::string> left;
  for (const MIB_IPFORWARDROW& r : ForwardTable(FALSE)) {
    left.push_back(Text(r.dwForwardDest) + " if=" + std::to_string(r.dwForwardIfIndex));
  }
  EXPECT_EQ(left, (std::vector<std::string>{"127.0.0.0 if=1", "0.0.0.0 if=7", "1.1.1.1 if=7"}));
  // The next tunnel takes the same index and adds the same routes again.
  EXPECT_EQ(AddTunnel(), tunnel);
  // This is accepted as new, which shows the old route went with the old adapter rather than
  // lingering as a duplicate.
  EXPECT_EQ(Create(Row("0.0.0.0", "0.0.0.0", "10.8.0.2", tunnel, 32000)), 0u);
  // Also on a machine whose table nobody changed yet: the wired default route goes.
  ASSERT_TRUE(winsim::network::RemoveAdapter(kEthernet));
  left.clear();
  for (const MIB_IPFORWARDROW& r : ForwardTable(FALSE)) {
    left.push_back(Text(r.dwForwardDest) + " if=" + std::to_string(r.dwForwardIfIndex));
  }
  EXPECT_EQ(left, (std::vector<std::string>{"127.0.0.0 if=1", "0.0.0.0 if=" +
                                                                  std::to_string(tunnel)}));
}

// A table that grows between the size query and the read: the read answers "too small" again
// with the new size, as Windows does, and a third call with that size reads it whole.
TEST_F(IpHelper, TableGrownAfterTheSizeAnswerAsksForTheNewSize) {
  struct Case {
    const char* function;
    DWORD too_small;
    // Wraps each function into one shape, a buffer and a size pointer, so the same steps drive all
    // three.
    std::function<DWORD(void*, ULONG*)> call;
  };
  const Case cases[] = {
      {"GetAdaptersAddresses", ERROR_BUFFER_OVERFLOW,
       [](void* b, ULONG* size) {
         return GetAdaptersAddresses(AF_UNSPEC, 0, nullptr,
                                     static_cast<PIP_ADAPTER_ADDRESSES>(b), size);
       }},
      {"GetAdaptersInfo", ERROR_BUFFER_OVERFLOW,
       [](void* b, ULONG* size) { return GetAdaptersInfo(static_cast<PIP_ADAPTER_INFO>(b), size); }},
      {"GetIpForwardTable", ERROR_INSUFFICIENT_BUFFER,
       [](void* b, ULONG* size) {
         return GetIpForwardTable(static_cast<PMIB_IPFORWARDTABLE>(b), size, FALSE);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.function);
    winsim::testing::FreshMachine machine;
    // The change runs after the function has answered a size, so a buffer sized from that answer
    // is too small by the time of the read.
    winsim::network::ChangeAfterSizeAnswer(c.function, [] {
      const std::uint32_t tunnel = AddTunnel();
      ASSERT_EQ(Create(Row("0.0.0.0", "0.0.0.0", "10.8.0.2", tunnel, 32000)), 0u);
    });
    ULONG size = 0;
    ASSERT_EQ(c.call(nullptr, &size), c.too_small);
    const ULONG first = size;
    // The buffer is made of ULONGLONG so the structures cast into it are 8-byte aligned; the +1
    // rounds up, e.g. first = 100 gives 13 elements, 104 bytes.
    std::vector<ULONGLONG> buffer(first / sizeof(ULONGLONG) + 1);
    size = first;
    EXPECT_EQ(c.call(buffer.data(), &size), c.too_small);
    // The added adapter and route make the second answer larger than the first.
    EXPECT_GT(size, first);
    buffer.assign(size / sizeof(ULONGLONG) + 1, 0);
    EXPECT_EQ(c.call(buffer.data(), &size), 0u);
    // Drops the registered change before the next case registers its own.
    winsim::network::ClearSizeAnswerChanges();
  }
}

TEST_F(IpHelper, OrderedTableSortsByDestinationProtocolAndNextHop) {
  const std::uint32_t tunnel = AddTunnel();
  ASSERT_EQ(Create(Row("9.0.0.0", "255.0.0.0", "10.8.0.2", tunnel)), 0u);
  ASSERT_EQ(Create(Row("1.2.3.4", "255.255.255.255", "10.8.0.9", tunnel)), 0u);
  ASSERT_EQ(Create(Row("1.2.3.4", "255.255.255.255", "10.8.0.2", tunnel)), 0u);
  ASSERT_EQ(Create(Row("200.0.0.0", "255.0.0.0", "10.8.0.2", tunnel)), 0u);
  std::vector<std::string> in_order, sorted;
  for (const MIB_IPFORWARDROW& r : ForwardTable(FALSE)) {
    in_order.push_back(Text(r.dwForwardDest) + " " + Text(r.dwForwardNextHop));
  }
  for (const MIB_IPFORWARDROW& r : ForwardTable(TRUE)) {
    sorted.push_back(Text(r.dwForwardDest) + " " + Text(r.dwForwardNextHop));
  }
  EXPECT_EQ(in_order, (std::vector<std::string>{"127.0.0.0 127.0.0.1", "0.0.0.0 192.168.1.1",
                                                "9.0.0.0 10.8.0.2", "1.2.3.4 10.8.0.9",
                                                "1.2.3.4 10.8.0.2", "200.0.0.0 10.8.0.2"}));
  EXPECT_EQ(sorted, (std::vector<std::string>{"0.0.0.0 192.168.1.1", "1.2.3.4 10.8.0.2",
                                              "1.2.3.4 10.8.0.9", "9.0.0.0 10.8.0.2",
                                              "127.0.0.0 127.0.0.1", "200.0.0.0 10.8.0.2"}));
}

TEST_F(IpHelper, AddressTextsConvertAsWinsockDoes) {
  // inet_addr gives network order, so it equals htonl of the host-order number.
  EXPECT_EQ(inet_addr("10.0.0.2"), htonl(0x0A000002));
  // A prefix suffix makes the text invalid for both parsers: inet_addr answers INADDR_NONE and
  // inet_pton answers 0.
  EXPECT_EQ(inet_addr("10.0.0.2/32"), INADDR_NONE);
  in_addr a{};
  EXPECT_EQ(inet_pton(AF_INET, "10.0.0.2/32", &a), 0);
  EXPECT_EQ(inet_pton(AF_INET, "203.0.113.5", &a), 1);
  char text[22];
  ASSERT_NE(inet_ntop(AF_INET, &a, text, sizeof text), nullptr);
  EXPECT_STREQ(text, "203.0.113.5");
}

// Runs the winsim binary from the directory named by the environment variable, with stderr merged
// into the captured output. The status is pclose's wait status, or -1 if popen failed.
std::string Winsim(const std::string& args, int* status) {
  FILE* out = ::popen(
      (std::string(std::getenv("ORVANE_BIN_DIR")) + "/winsim " + args + " 2>&1").c_str(), "r");
  std::string text;
  char buf[512];
  while (out != nullptr && std::fgets(buf, sizeof buf, out) != nullptr) text += buf;
  *status = out != nullptr ? ::pclose(out) : -1;
  return text;
}

TEST_F(IpHelper, WinsimShowsAndChangesRoutesAndAdapterState) {
  ASSERT_NE(std::getenv("ORVANE_BIN_DIR"), nullptr);
  int status = 0;
  // Metric 40 is above the wired interface metric of 25, so the route is accepted.
  std::string text = Winsim("net route add 1.1.1.1 255.255.255.255 192.168.1.1 7 40", &status);
  EXPECT_EQ(status, 0) << text;
  // The same route without a metric is refused as a duplicate, since identity ignores the metric.
  text = Winsim("net route add 1.1.1.1 255.255.255.255 192.168.1.1 7", &status);
  EXPECT_NE(status, 0);
  EXPECT_NE(text.find("error 5010"), std::string::npos) << text;
  text = Winsim("net down 7", &status);
  EXPECT_EQ(status, 0);
  text = Winsim("net list", &status);
  // The listing shows the adapter's state and each route in fixed-width columns, which this
  // matching depends on.
  EXPECT_NE(text.find("\"Ethernet\"  type=6  down  metric=25"), std::string::npos) << text;
  EXPECT_NE(text.find("  1.1.1.1         255.255.255.255 via 192.168.1.1     if=7  metric=40"),
            std::string::npos)
      << text;
  // 2 and 1 are the down and up operational states; the change made by the separate process is
  // seen here.
  EXPECT_EQ(winsim::network::FindAdapter(kEthernet)->oper_status, 2u);
  Winsim("net up 7", &status);
  EXPECT_EQ(winsim::network::FindAdapter(kEthernet)->oper_status, 1u);
  Winsim("net route delete 1.1.1.1 255.255.255.255 192.168.1.1 7", &status);
  EXPECT_EQ(status, 0);
  // A second delete of the same route fails and reports error 1168 in the output.
  text = Winsim("net route delete 1.1.1.1 255.255.255.255 192.168.1.1 7", &status);
  EXPECT_NE(status, 0);
  EXPECT_NE(text.find("error 1168"), std::string::npos) << text;
  // The route that process added and deleted is gone, leaving the two fresh rows.
  EXPECT_EQ(winsim::network::ListRoutes().size(), 2u);
}

}  // namespace
