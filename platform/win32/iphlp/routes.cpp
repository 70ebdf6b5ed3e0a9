// The IPv4 forwarding table, kept under "routes" in the machine's network document.
#include <arpa/inet.h>

#include <algorithm>
#include <optional>

#include "iphlp/route_store.h"
#include "win/sim/ip_route.h"
#include "winsim/locked_document.h"
#include "winsim/network.h"

namespace winsim::network {
namespace {

using nlohmann::json;

json ToJson(const Route& r) {
  return {{"destination", r.destination},
          {"mask", r.mask},
          {"nextHop", r.next_hop},
          {"ifIndex", r.if_index},
          {"metric", r.metric},
          {"type", r.type},
          {"proto", r.proto},
          {"policy", r.policy}};
}

Route FromJson(const json& j) {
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

// What a machine routes before anyone changes it: the loopback's own network and the wired
// adapter's default gateway.
json DefaultRoutes() {
  const Route loopback{"127.0.0.0",      "255.0.0.0", "127.0.0.1", 1, 75, MIB_IPROUTE_TYPE_DIRECT,
                       MIB_IPPROTO_LOCAL};
  const Route gateway{"0.0.0.0",
                      "0.0.0.0",
                      "192.168.1.1",
                      kDefaultEthernetIndex,
                      25,
                      MIB_IPROUTE_TYPE_INDIRECT,
                      MIB_IPPROTO_NETMGMT};
  return json::array({ToJson(loopback), ToJson(gateway)});
}

json& RouteArray(LockedDocument& doc) {
  json& arr = doc.data()["routes"];
  if (arr.is_null()) arr = DefaultRoutes();
  if (!arr.is_array()) arr = json::array();
  return arr;
}

bool Parse(const std::string& text, std::uint32_t& host_order) {
  in_addr a{};
  if (::inet_pton(AF_INET, text.c_str(), &a) != 1) return false;
  host_order = ntohl(a.s_addr);
  return true;
}

// The text as inet_ntop writes the address, so that "010.0.0.1" and "10.0.0.1" are one route.
bool Canonical(const std::string& text, std::string& out) {
  in_addr a{};
  if (::inet_pton(AF_INET, text.c_str(), &a) != 1) return false;
  char buf[INET_ADDRSTRLEN];
  out = ::inet_ntop(AF_INET, &a, buf, sizeof buf);
  return true;
}

// A subnet mask is a run of ones followed by zeros.
bool IsSubnetMask(std::uint32_t mask) { return (~mask & (~mask + 1)) == 0; }

bool SameIdentity(const Route& r, const std::string& destination, const std::string& mask,
                  const std::string& next_hop, std::uint32_t if_index) {
  return r.destination == destination && r.mask == mask && r.next_hop == next_hop &&
         r.if_index == if_index;
}

}  // namespace

void DropRoutesOfInterface(LockedDocument& doc, std::uint32_t if_index) {
  json& arr = RouteArray(doc);
  json kept = json::array();
  for (const json& j : arr) {
    if (j.value("ifIndex", 0u) != if_index) kept.push_back(j);
  }
  arr = std::move(kept);
}

std::vector<Route> ListRoutes() {
  LockedDocument doc("network");
  std::vector<Route> out;
  for (const json& j : RouteArray(doc)) out.push_back(FromJson(j));
  return out;
}

std::uint32_t AddRoute(const Route& given) {
  Route route = given;
  std::uint32_t destination = 0, mask = 0, next_hop = 0;
  if (!Parse(route.destination, destination) || !Parse(route.mask, mask) ||
      !Parse(route.next_hop, next_hop) || !Canonical(given.destination, route.destination) ||
      !Canonical(given.mask, route.mask) || !Canonical(given.next_hop, route.next_hop)) {
    return ERROR_INVALID_PARAMETER;
  }
  if (!IsSubnetMask(mask) || (destination & ~mask) != 0) return ERROR_INVALID_PARAMETER;
  const std::optional<Adapter> adapter = FindAdapter(route.if_index);
  if (!adapter) return ERROR_INVALID_PARAMETER;
  // The row's metric includes the interface's, so Windows refuses one below it.
  if (route.metric < adapter->metric) return ERROR_BAD_ARGUMENTS;
  LockedDocument doc("network");
  json& arr = RouteArray(doc);
  for (const json& j : arr) {
    if (SameIdentity(FromJson(j), route.destination, route.mask, route.next_hop, route.if_index)) {
      return ERROR_OBJECT_ALREADY_EXISTS;
    }
  }
  arr.push_back(ToJson(route));
  doc.Save();
  return ERROR_SUCCESS;
}

std::uint32_t DeleteRoute(const std::string& destination_text, const std::string& mask_text,
                          const std::string& next_hop_text, std::uint32_t if_index) {
  std::string destination, mask, next_hop;
  if (!Canonical(destination_text, destination) || !Canonical(mask_text, mask) ||
      !Canonical(next_hop_text, next_hop)) {
    return ERROR_NOT_FOUND;
  }
  LockedDocument doc("network");
  json& arr = RouteArray(doc);
  const auto it = std::find_if(arr.begin(), arr.end(), [&](const json& j) {
    return SameIdentity(FromJson(j), destination, mask, next_hop, if_index);
  });
  if (it == arr.end()) return ERROR_NOT_FOUND;
  arr.erase(it);
  doc.Save();
  return ERROR_SUCCESS;
}

}  // namespace winsim::network
