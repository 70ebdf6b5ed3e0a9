#include "iphlp/network_json.h"

#include <arpa/inet.h>

#include <cstdio>
#include <cstring>

#include "win/sim/ip_route.h"
#include "wfp/text.h"

namespace winsim::network {
namespace {

using nlohmann::json;

json AddressesJson(const std::vector<IpAddress>& list) {
  json arr = json::array();
  for (const IpAddress& a : list)
    arr.push_back({{"address", a.address}, {"prefix", a.prefix_length}});
  return arr;
}

std::vector<IpAddress> AddressesFrom(const json& arr) {
  std::vector<IpAddress> out;
  if (!arr.is_array()) return out;
  for (const json& a : arr) {
    out.push_back({a.value("address", std::string()), a.value("prefix", std::uint8_t{0})});
  }
  return out;
}

std::string DefaultName(std::uint32_t index) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "{5A1E0000-0000-4000-8000-%012X}", index);
  return buf;
}

}  // namespace

json AdapterJson(const Adapter& a) {
  return {{"index", a.index},
          {"luid", a.luid},
          {"name", a.name},
          {"friendlyName", wfp::Utf8(a.friendly_name)},
          {"description", wfp::Utf8(a.description)},
          {"type", a.type},
          {"operStatus", a.oper_status},
          {"metric", a.metric},
          {"mtu", a.mtu},
          {"ipv4", AddressesJson(a.ipv4)},
          {"ipv6", AddressesJson(a.ipv6)},
          {"gatewayV4", a.gateway_v4},
          {"gatewayV6", a.gateway_v6},
          {"physicalAddress", a.physical_address},
          {"inOctets", a.in_octets},
          {"outOctets", a.out_octets}};
}

Adapter AdapterFrom(const json& j) {
  Adapter a;
  a.index = j.value("index", 0u);
  a.luid = j.value("luid", std::uint64_t{0});
  a.name = j.value("name", std::string());
  a.friendly_name = wfp::Wide(j.value("friendlyName", std::string()));
  a.description = wfp::Wide(j.value("description", std::string()));
  a.type = j.value("type", 6u);
  a.oper_status = j.value("operStatus", 1u);
  a.metric = j.value("metric", 25u);
  a.mtu = j.value("mtu", 1500u);
  a.ipv4 = AddressesFrom(j.value("ipv4", json()));
  a.ipv6 = AddressesFrom(j.value("ipv6", json()));
  a.gateway_v4 = j.value("gatewayV4", std::string());
  a.gateway_v6 = j.value("gatewayV6", std::string());
  a.physical_address = j.value("physicalAddress", std::vector<std::uint8_t>());
  a.in_octets = j.value("inOctets", 0u);
  a.out_octets = j.value("outOctets", 0u);
  return a;
}

json RouteJson(const Route& r) {
  return {{"destination", r.destination},
          {"mask", r.mask},
          {"nextHop", r.next_hop},
          {"ifIndex", r.if_index},
          {"metric", r.metric},
          {"type", r.type},
          {"proto", r.proto},
          {"policy", r.policy}};
}

Route RouteFrom(const json& j) {
  Route r;
  r.destination = j.value("destination", std::string());
  r.mask = j.value("mask", std::string());
  r.next_hop = j.value("nextHop", std::string());
  r.if_index = j.value("ifIndex", 0u);
  r.metric = j.value("metric", 0u);
  r.type = j.value("type", 4u);
  r.proto = j.value("proto", 3u);
  r.policy = j.value("policy", 0u);
  return r;
}

MIB_IPFORWARDROW RowOf(const Route& r) {
  const auto address = [](const std::string& text) -> DWORD {
    in_addr a{};
    if (::inet_pton(AF_INET, text.c_str(), &a) != 1) return 0;
    return a.s_addr;
  };
  MIB_IPFORWARDROW row;
  std::memset(&row, 0, sizeof row);
  row.dwForwardDest = address(r.destination);
  row.dwForwardMask = address(r.mask);
  row.dwForwardPolicy = r.policy;
  row.dwForwardNextHop = address(r.next_hop);
  row.dwForwardIfIndex = r.if_index;
  row.dwForwardType = r.type;
  row.dwForwardProto = r.proto;
  row.dwForwardMetric1 = r.metric;
  row.dwForwardMetric2 = row.dwForwardMetric3 = row.dwForwardMetric4 = row.dwForwardMetric5 =
      0xFFFFFFFFu;  // unused metrics read as -1
  return row;
}

Adapter Completed(Adapter a) {
  if (a.luid == 0) a.luid = DefaultLuid(a.type, a.index);
  if (a.name.empty()) a.name = DefaultName(a.index);
  return a;
}

std::vector<Adapter> DefaultAdapters() {
  Adapter loopback;
  loopback.index = 1;
  loopback.type = 24;  // IF_TYPE_SOFTWARE_LOOPBACK
  loopback.friendly_name = L"Loopback Pseudo-Interface 1";
  loopback.description = L"Software Loopback Interface 1";
  loopback.metric = 75;
  loopback.mtu = 0xFFFFFFFFu;
  loopback.ipv4 = {{"127.0.0.1", 8}};
  loopback.ipv6 = {{"::1", 128}};
  Adapter ethernet;
  ethernet.index = kDefaultEthernetIndex;
  ethernet.friendly_name = L"Ethernet";
  ethernet.description = L"Intel(R) Ethernet Connection I219-V";
  ethernet.ipv4 = {{"192.168.1.100", 24}};
  ethernet.ipv6 = {{"fe80::5a1e:1", 64}};
  ethernet.gateway_v4 = "192.168.1.1";
  return {Completed(loopback), Completed(ethernet)};
}

std::vector<Route> DefaultRoutes() {
  const Route loopback{"127.0.0.0",      "255.0.0.0", "127.0.0.1", 1, 75, MIB_IPROUTE_TYPE_DIRECT,
                       MIB_IPPROTO_LOCAL};
  const Route gateway{"0.0.0.0",
                      "0.0.0.0",
                      "192.168.1.1",
                      kDefaultEthernetIndex,
                      25,
                      MIB_IPROUTE_TYPE_INDIRECT,
                      MIB_IPPROTO_NETMGMT};
  return {loopback, gateway};
}

}  // namespace winsim::network
