// The machine's network adapters, kept in the "network" document under "adapters".
#include "winsim/network.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cstdio>
#include <stdexcept>

#include "iphlp/route_store.h"
#include "text.h"
#include "winsim/locked_document.h"

namespace winsim::network {
namespace {

using nlohmann::json;

bool ValidAddress(const std::string& text, int family) {
  unsigned char buf[16];
  return ::inet_pton(family, text.c_str(), buf) == 1;
}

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

json ToJson(const Adapter& a) {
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

Adapter FromJson(const json& j) {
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

std::string DefaultName(std::uint32_t index) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "{5A1E0000-0000-4000-8000-%012X}", index);
  return buf;
}

Adapter Completed(Adapter a) {
  if (a.luid == 0) a.luid = DefaultLuid(a.type, a.index);
  if (a.name.empty()) a.name = DefaultName(a.index);
  return a;
}

// What a machine has before anyone changes its network: Windows always lists its loopback
// interface (index 1), and a working machine has one wired adapter with a default gateway.
json DefaultAdapters() {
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
  return json::array({ToJson(Completed(loopback)), ToJson(Completed(ethernet))});
}

// A machine whose network document has no adapter list yet has the default adapters; an empty
// list is a machine whose adapters were all removed.
json& AdapterArray(LockedDocument& doc) {
  json& arr = doc.data()["adapters"];
  if (arr.is_null()) arr = DefaultAdapters();
  if (!arr.is_array()) arr = json::array();
  return arr;
}

}  // namespace

std::uint64_t DefaultLuid(std::uint32_t type, std::uint32_t index) {
  return (static_cast<std::uint64_t>(type & 0xFFFF) << 48) |
         (static_cast<std::uint64_t>(index & 0xFFFFFF) << 24);
}

std::vector<std::uint8_t> PhysicalAddress(const Adapter& adapter) {
  if (!adapter.physical_address.empty()) return adapter.physical_address;
  if (adapter.type == 24) return {};  // IF_TYPE_SOFTWARE_LOOPBACK
  return {0x02,
          0x00,
          0x5E,
          static_cast<std::uint8_t>(adapter.index >> 16),
          static_cast<std::uint8_t>(adapter.index >> 8),
          static_cast<std::uint8_t>(adapter.index)};
}

bool SetOperStatus(std::uint32_t index, std::uint32_t oper_status) {
  LockedDocument doc("network");
  for (json& j : AdapterArray(doc)) {
    if (j.value("index", 0u) == index) {
      j["operStatus"] = oper_status;
      doc.Save();
      return true;
    }
  }
  return false;
}

bool SetOctetCounters(std::uint32_t index, std::uint32_t in_octets, std::uint32_t out_octets) {
  LockedDocument doc("network");
  for (json& j : AdapterArray(doc)) {
    if (j.value("index", 0u) == index) {
      j["inOctets"] = in_octets;
      j["outOctets"] = out_octets;
      doc.Save();
      return true;
    }
  }
  return false;
}

namespace {

// The adapter as stored: checked, with its LUID and name filled in.
Adapter Prepared(const Adapter& adapter) {
  if (adapter.index == 0) throw std::invalid_argument("adapter index 0");
  if (adapter.physical_address.size() > 8) throw std::invalid_argument("hardware address too long");
  for (const IpAddress& a : adapter.ipv4) {
    if (!ValidAddress(a.address, AF_INET) || a.prefix_length > 32) {
      throw std::invalid_argument("bad IPv4 address " + a.address);
    }
  }
  for (const IpAddress& a : adapter.ipv6) {
    if (!ValidAddress(a.address, AF_INET6) || a.prefix_length > 128) {
      throw std::invalid_argument("bad IPv6 address " + a.address);
    }
  }
  if (!adapter.gateway_v4.empty() && !ValidAddress(adapter.gateway_v4, AF_INET)) {
    throw std::invalid_argument("bad IPv4 gateway " + adapter.gateway_v4);
  }
  if (!adapter.gateway_v6.empty() && !ValidAddress(adapter.gateway_v6, AF_INET6)) {
    throw std::invalid_argument("bad IPv6 gateway " + adapter.gateway_v6);
  }
  return Completed(adapter);
}

}  // namespace

void AddAdapter(const Adapter& adapter) {
  const Adapter stored = Prepared(adapter);
  LockedDocument doc("network");
  json& arr = AdapterArray(doc);
  bool replaced = false;
  for (json& j : arr) {
    if (j.value("index", 0u) == stored.index) {
      j = ToJson(stored);
      replaced = true;
    }
  }
  if (!replaced) arr.push_back(ToJson(stored));
  doc.Save();
}

std::uint32_t AddAdapterAtNextIndex(Adapter adapter) {
  LockedDocument doc("network");
  json& arr = AdapterArray(doc);
  std::uint32_t highest = 0;
  for (const json& j : arr) highest = std::max(highest, j.value("index", 0u));
  adapter.index = highest + 1;
  adapter.luid = 0;
  adapter.name.clear();
  arr.push_back(ToJson(Prepared(adapter)));
  doc.Save();
  return adapter.index;
}

bool RemoveAdapter(std::uint32_t index) {
  LockedDocument doc("network");
  json& arr = AdapterArray(doc);
  const std::size_t before = arr.size();
  json kept = json::array();
  for (const json& j : arr) {
    if (j.value("index", 0u) != index) kept.push_back(j);
  }
  if (kept.size() == before) return false;
  arr = std::move(kept);
  DropRoutesOfInterface(doc, index);
  doc.Save();
  return true;
}

std::vector<Adapter> ListAdapters() {
  LockedDocument doc("network");
  std::vector<Adapter> out;
  for (const json& j : AdapterArray(doc)) out.push_back(FromJson(j));
  return out;
}

std::optional<Adapter> FindAdapter(std::uint32_t index) {
  for (Adapter& a : ListAdapters()) {
    if (a.index == index) return a;
  }
  return std::nullopt;
}

}  // namespace winsim::network
