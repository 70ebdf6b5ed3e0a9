// GetAdaptersInfo, GetBestInterface, GetIpInterfaceEntry and the IPv4 forwarding table functions
// over the machine's network document, with the documented buffer protocols and errors.
#include <arpa/inet.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "iphlp/network_store.h"
#include "wfp/inject.h"
#include "win/sim/ip_route.h"
#include "winsim/network.h"

namespace {

using winsim::network::Adapter;
using winsim::network::Route;

std::uint32_t HostOrder(const std::string& text) {
  in_addr a{};
  if (::inet_pton(AF_INET, text.c_str(), &a) != 1) return 0;
  return ntohl(a.s_addr);
}

std::string Dotted(DWORD network_order) {
  in_addr a{};
  a.s_addr = network_order;
  char buf[INET_ADDRSTRLEN];
  return ::inet_ntop(AF_INET, &a, buf, sizeof buf);
}

std::uint32_t PrefixMask(std::uint8_t length) {
  return length == 0 ? 0 : ~std::uint32_t{0} << (32 - std::min<std::uint8_t>(length, 32));
}

int PrefixLength(std::uint32_t mask) {
  int n = 0;
  while (n < 32 && (mask & (0x80000000u >> n)) != 0) ++n;
  return n;
}

void PutText(IP_ADDRESS_STRING& out, const std::string& text) {
  std::memset(out.String, 0, sizeof out.String);
  std::memcpy(out.String, text.c_str(), std::min(text.size(), sizeof out.String - 1));
}

void PutCopy(char* out, std::size_t size, const std::string& text) {
  std::memset(out, 0, size);
  std::memcpy(out, text.c_str(), std::min(text.size(), size - 1));
}

std::string MaskText(std::uint8_t prefix) {
  const std::uint32_t mask = htonl(PrefixMask(prefix));
  return Dotted(mask);
}

bool Up(const Adapter& a) { return a.oper_status == IfOperStatusUp && !a.ipv4.empty(); }

}  // namespace

ULONG WINAPI GetAdaptersInfo(PIP_ADAPTER_INFO AdapterInfo, PULONG SizePointer) {
  if (auto injected = winsim::wfp::TakeInjectedResult("GetAdaptersInfo")) return *injected;
  if (SizePointer == nullptr) return ERROR_INVALID_PARAMETER;
  std::vector<Adapter> adapters;
  for (Adapter& a : winsim::network::ListAdapters()) {
    if (!a.ipv4.empty() && a.type != IF_TYPE_SOFTWARE_LOOPBACK) adapters.push_back(std::move(a));
  }
  if (adapters.empty()) return ERROR_NO_DATA;
  // One record per adapter, then one extra address record per further IPv4 address.
  std::size_t extra = 0;
  for (const Adapter& a : adapters) extra += a.ipv4.size() - 1;
  const std::size_t needed =
      adapters.size() * sizeof(IP_ADAPTER_INFO) + extra * sizeof(IP_ADDR_STRING);
  if (AdapterInfo == nullptr || *SizePointer < needed) {
    *SizePointer = static_cast<ULONG>(needed);
    winsim::network::RunChangeAfterSizeAnswer("GetAdaptersInfo");
    return ERROR_BUFFER_OVERFLOW;
  }
  std::memset(AdapterInfo, 0, needed);
  auto* more = reinterpret_cast<IP_ADDR_STRING*>(AdapterInfo + adapters.size());
  for (std::size_t i = 0; i < adapters.size(); ++i) {
    const Adapter& a = adapters[i];
    IP_ADAPTER_INFO& out = AdapterInfo[i];
    out.Next = i + 1 < adapters.size() ? &AdapterInfo[i + 1] : nullptr;
    out.ComboIndex = a.index;
    PutCopy(out.AdapterName, sizeof out.AdapterName, a.name);
    std::string description;
    for (wchar_t c : a.description) description += c < 0x80 ? static_cast<char>(c) : '?';
    PutCopy(out.Description, sizeof out.Description, description);
    const std::vector<std::uint8_t> mac = winsim::network::PhysicalAddress(a);
    out.AddressLength = static_cast<UINT>(mac.size());
    if (!mac.empty()) std::memcpy(out.Address, mac.data(), mac.size());
    out.Index = a.index;
    out.Type = a.type;
    IP_ADDR_STRING* prev = nullptr;
    for (const winsim::network::IpAddress& ip : a.ipv4) {
      IP_ADDR_STRING* entry = prev == nullptr ? &out.IpAddressList : more++;
      PutText(entry->IpAddress, ip.address);
      PutText(entry->IpMask, MaskText(ip.prefix_length));
      if (prev != nullptr) prev->Next = entry;
      prev = entry;
    }
    out.CurrentIpAddress = &out.IpAddressList;
    PutText(out.GatewayList.IpAddress, a.gateway_v4.empty() ? "0.0.0.0" : a.gateway_v4);
    PutText(out.GatewayList.IpMask, a.gateway_v4.empty() ? "0.0.0.0" : "255.255.255.255");
    PutText(out.DhcpServer.IpAddress, "0.0.0.0");
    PutText(out.PrimaryWinsServer.IpAddress, "0.0.0.0");
    PutText(out.SecondaryWinsServer.IpAddress, "0.0.0.0");
  }
  return ERROR_SUCCESS;
}

DWORD WINAPI GetBestInterface(IPAddr dwDestAddr, PDWORD pdwBestIfIndex) {
  if (auto injected = winsim::wfp::TakeInjectedResult("GetBestInterface")) return *injected;
  if (pdwBestIfIndex == nullptr) return ERROR_INVALID_PARAMETER;
  const std::uint32_t destination = ntohl(dwDestAddr);
  std::vector<Adapter> adapters;
  std::vector<MIB_IPFORWARDROW> rows;
  {
    auto network = winsim::network::NetworkStore::Get().Read();
    adapters = network.state().adapters;
    rows = network.state().rows;
  }
  auto up_adapter = [&](std::uint32_t index) -> const Adapter* {
    for (const Adapter& a : adapters) {
      if (a.index == index && Up(a)) return &a;
    }
    return nullptr;
  };
  int best_prefix = -1;
  std::uint64_t best_metric = 0;
  std::optional<std::uint32_t> best;
  auto consider = [&](int prefix, std::uint64_t metric, std::uint32_t index) {
    if (prefix > best_prefix || (prefix == best_prefix && metric < best_metric)) {
      best_prefix = prefix;
      best_metric = metric;
      best = index;
    }
  };
  for (const MIB_IPFORWARDROW& r : rows) {
    const Adapter* a = up_adapter(r.dwForwardIfIndex);
    const std::uint32_t mask = ntohl(r.dwForwardMask);
    if (a == nullptr || (destination & mask) != ntohl(r.dwForwardDest)) continue;
    // The row's metric already holds the interface's.
    consider(PrefixLength(mask), r.dwForwardMetric1, a->index);
  }
  // An interface's own addresses and subnets are on-link routes of that interface.
  for (const Adapter& a : adapters) {
    if (!Up(a)) continue;
    for (const winsim::network::IpAddress& ip : a.ipv4) {
      const std::uint32_t address = HostOrder(ip.address);
      const std::uint32_t mask = PrefixMask(ip.prefix_length);
      if (destination == address) consider(32, a.metric, a.index);
      if ((destination & mask) == (address & mask)) consider(ip.prefix_length, a.metric, a.index);
    }
  }
  if (!best) return ERROR_NETWORK_UNREACHABLE;
  *pdwBestIfIndex = *best;
  return NO_ERROR;
}

DWORD WINAPI CreateIpForwardEntry(PMIB_IPFORWARDROW pRoute) {
  if (auto injected = winsim::wfp::TakeInjectedResult("CreateIpForwardEntry")) return *injected;
  if (pRoute == nullptr || pRoute->dwForwardProto != MIB_IPPROTO_NETMGMT) {
    return ERROR_INVALID_PARAMETER;
  }
  Route route;
  route.destination = Dotted(pRoute->dwForwardDest);
  route.mask = Dotted(pRoute->dwForwardMask);
  route.next_hop = Dotted(pRoute->dwForwardNextHop);
  route.if_index = pRoute->dwForwardIfIndex;
  route.metric = pRoute->dwForwardMetric1;
  route.type = pRoute->dwForwardType;
  route.proto = pRoute->dwForwardProto;
  route.policy = pRoute->dwForwardPolicy;
  return winsim::network::AddRoute(route);
}

DWORD WINAPI DeleteIpForwardEntry(PMIB_IPFORWARDROW pRoute) {
  if (auto injected = winsim::wfp::TakeInjectedResult("DeleteIpForwardEntry")) return *injected;
  if (pRoute == nullptr) return ERROR_INVALID_PARAMETER;
  return winsim::network::DeleteRoute(Dotted(pRoute->dwForwardDest), Dotted(pRoute->dwForwardMask),
                                      Dotted(pRoute->dwForwardNextHop), pRoute->dwForwardIfIndex);
}

DWORD WINAPI GetIpForwardTable(PMIB_IPFORWARDTABLE pIpForwardTable, PULONG pdwSize, BOOL bOrder) {
  if (auto injected = winsim::wfp::TakeInjectedResult("GetIpForwardTable")) return *injected;
  if (pdwSize == nullptr) return ERROR_INVALID_PARAMETER;
  std::vector<MIB_IPFORWARDROW> rows = winsim::network::NetworkStore::Get().Read().state().rows;
  if (rows.empty()) return ERROR_NO_DATA;
  const std::size_t needed =
      offsetof(MIB_IPFORWARDTABLE, table) + rows.size() * sizeof(MIB_IPFORWARDROW);
  if (pIpForwardTable == nullptr || *pdwSize < needed) {
    *pdwSize = static_cast<ULONG>(needed);
    winsim::network::RunChangeAfterSizeAnswer("GetIpForwardTable");
    return ERROR_INSUFFICIENT_BUFFER;
  }
  if (bOrder) {
    std::stable_sort(rows.begin(), rows.end(),
                     [](const MIB_IPFORWARDROW& a, const MIB_IPFORWARDROW& b) {
                       const auto key = [](const MIB_IPFORWARDROW& r) {
                         return std::make_tuple(ntohl(r.dwForwardDest), r.dwForwardProto,
                                                r.dwForwardPolicy, ntohl(r.dwForwardNextHop));
                       };
                       return key(a) < key(b);
                     });
  }
  pIpForwardTable->dwNumEntries = static_cast<DWORD>(rows.size());
  std::memcpy(pIpForwardTable->table, rows.data(), rows.size() * sizeof(MIB_IPFORWARDROW));
  return NO_ERROR;
}

DWORD WINAPI GetIpInterfaceEntry(PMIB_IPINTERFACE_ROW Row) {
  if (auto injected = winsim::wfp::TakeInjectedResult("GetIpInterfaceEntry")) return *injected;
  if (Row == nullptr || (Row->Family != AF_INET && Row->Family != AF_INET6)) {
    return ERROR_INVALID_PARAMETER;
  }
  if (Row->InterfaceLuid.Value == 0 && Row->InterfaceIndex == 0) return ERROR_INVALID_PARAMETER;
  for (const Adapter& a : winsim::network::ListAdapters()) {
    const bool named = Row->InterfaceLuid.Value != 0 ? a.luid == Row->InterfaceLuid.Value
                                                     : a.index == Row->InterfaceIndex;
    if (!named) continue;
    if ((Row->Family == AF_INET ? a.ipv4 : a.ipv6).empty()) return ERROR_NOT_FOUND;
    const ADDRESS_FAMILY family = Row->Family;
    std::memset(Row, 0, sizeof *Row);
    Row->Family = family;
    Row->InterfaceLuid.Value = a.luid;
    Row->InterfaceIndex = a.index;
    Row->MaxReassemblySize = 0xFFFF;
    Row->UseAutomaticMetric = TRUE;
    Row->UseNeighborUnreachabilityDetection = TRUE;
    Row->WeakHostSend = Row->WeakHostReceive = FALSE;
    Row->RouterDiscoveryBehavior = RouterDiscoveryDhcp;
    Row->DadTransmits = 3;
    Row->BaseReachableTime = 30000;
    Row->RetransmitTime = 1000;
    Row->PathMtuDiscoveryTimeout = 600000;
    Row->LinkLocalAddressBehavior = LinkLocalDelayed;
    Row->LinkLocalAddressTimeout = 6000;
    Row->ZoneIndices[0] = Row->ZoneIndices[1] = Row->ZoneIndices[2] = a.index;
    Row->Metric = a.metric;
    Row->NlMtu = a.mtu;
    Row->Connected = a.oper_status == IfOperStatusUp;
    Row->SupportsNeighborDiscovery = a.type != IF_TYPE_SOFTWARE_LOOPBACK;
    Row->SupportsRouterDiscovery = a.type != IF_TYPE_SOFTWARE_LOOPBACK;
    Row->ReachableTime = 30000;
    return NO_ERROR;
  }
  return ERROR_NOT_FOUND;
}
