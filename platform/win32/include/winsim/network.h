// The simulated machine's network adapters (a machine-wide document, "network"), for tests and
// the winsim tool. GetAdaptersAddresses reads the same list, in this order.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace winsim::network {

struct IpAddress {
  std::string address;  // dotted IPv4 or IPv6 text
  std::uint8_t prefix_length = 0;
};

struct Adapter {
  std::uint32_t index = 0;  // interface index; must be non-zero and unique
  std::uint64_t luid = 0;   // 0: derived from the type and index as Windows builds it
  std::string name;         // AdapterName, "{GUID}"; empty: derived from the index
  std::wstring friendly_name;
  std::wstring description;
  std::uint32_t type = 6;         // IF_TYPE_ETHERNET_CSMACD
  std::uint32_t oper_status = 1;  // IfOperStatusUp
  std::uint32_t metric = 25;      // Ipv4Metric and Ipv6Metric
  std::uint32_t mtu = 1500;
  std::vector<IpAddress> ipv4;  // no IPv4 address: IPv4 is not bound, IfIndex reads 0
  std::vector<IpAddress> ipv6;  // no IPv6 address: Ipv6IfIndex reads 0
  std::string gateway_v4;       // empty: none
  std::string gateway_v6;
  // Hardware address; empty: derived from the index (none for a loopback adapter).
  std::vector<std::uint8_t> physical_address;
  std::uint32_t in_octets = 0;  // the interface table's 32-bit counters, which wrap
  std::uint32_t out_octets = 0;
};

// A fresh machine lists the loopback interface (index 1, 127.0.0.1/8, ::1/128) and one wired
// adapter with this index, 192.168.1.100/24 and the IPv4 gateway 192.168.1.1.
constexpr std::uint32_t kDefaultEthernetIndex = 7;

// Adds the adapter at the end of the list, or replaces the one with the same index in place.
// Throws std::invalid_argument for index 0 or an address that is not valid text.
void AddAdapter(const Adapter& adapter);
// Adds the adapter at the end of the list under the next index above every index in use (as
// Windows numbers a new interface) and returns that index; `index`, `luid` and `name` are set
// from it. Throws as AddAdapter does.
std::uint32_t AddAdapterAtNextIndex(Adapter adapter);
// False when no adapter has that index. The interface's routes go with it, as on Windows.
bool RemoveAdapter(std::uint32_t index);
std::vector<Adapter> ListAdapters();
std::optional<Adapter> FindAdapter(std::uint32_t index);
// The adapter's hardware address as the IP Helper functions report it.
std::vector<std::uint8_t> PhysicalAddress(const Adapter& adapter);
// Sets the octet counters of the adapter with that index; false when there is none.
bool SetOctetCounters(std::uint32_t index, std::uint32_t in_octets, std::uint32_t out_octets);
// The LUID value Windows gives an interface of that type and index.
std::uint64_t DefaultLuid(std::uint32_t type, std::uint32_t index);
// Sets the adapter's operational state (1 up, 2 down ...); false when there is none.
bool SetOperStatus(std::uint32_t index, std::uint32_t oper_status);

// One row of the IPv4 forwarding table, kept under "routes" in the same document.
struct Route {
  std::string destination;  // dotted IPv4 texts
  std::string mask;
  std::string next_hop;
  std::uint32_t if_index = 0;
  std::uint32_t metric = 0;  // as Windows keeps it: the route's own metric plus the interface's
  std::uint32_t type = 4;   // MIB_IPROUTE_TYPE_INDIRECT
  std::uint32_t proto = 3;  // MIB_IPPROTO_NETMGMT
  std::uint32_t policy = 0;
  bool operator==(const Route&) const = default;
};

// A fresh machine's table: the loopback's 127.0.0.0/8 on index 1 and the default route
// 0.0.0.0/0 via 192.168.1.1 on kDefaultEthernetIndex.
std::vector<Route> ListRoutes();
// The Windows errors of CreateIpForwardEntry: 0, ERROR_INVALID_PARAMETER (bad mask, host bits
// outside the mask, unknown interface, unreadable text), ERROR_BAD_ARGUMENTS (a metric below the
// interface's metric, which it includes) or ERROR_OBJECT_ALREADY_EXISTS (same destination,
// mask, next hop and interface).
std::uint32_t AddRoute(const Route& route);
// 0, or ERROR_NOT_FOUND when no route has that destination, mask, next hop and interface.
std::uint32_t DeleteRoute(const std::string& destination, const std::string& mask,
                          const std::string& next_hop, std::uint32_t if_index);

// Runs `change` once, right after the next call of `function` ("GetAdaptersAddresses",
// "GetAdaptersInfo" or "GetIpForwardTable") in this process has answered a caller with the size
// it needs: the table changes between the size query and the read, as while a tunnel comes up.
// The change may arm the next one.
void ChangeAfterSizeAnswer(const std::string& function, std::function<void()> change);
// Forgets every armed change.
void ClearSizeAnswerChanges();
// What the IP Helper functions call after answering with a size.
void RunChangeAfterSizeAnswer(const char* function);

}  // namespace winsim::network
