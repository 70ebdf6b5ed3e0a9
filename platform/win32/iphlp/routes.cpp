// The IPv4 forwarding table, kept under "routes" in the machine's network document.
#include <arpa/inet.h>

#include <algorithm>
#include <optional>

#include "iphlp/network_store.h"
#include "win/sim/ip_route.h"
#include "winsim/network.h"

namespace winsim::network {
namespace {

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
  return r.if_index == if_index && r.destination == destination && r.mask == mask &&
         r.next_hop == next_hop;
}

}  // namespace

std::vector<Route> ListRoutes() { return NetworkStore::Get().Read().state().routes; }

std::uint32_t AddRoute(const Route& given) {
  Route route = given;
  std::uint32_t destination = 0, mask = 0, next_hop = 0;
  if (!Parse(route.destination, destination) || !Parse(route.mask, mask) ||
      !Parse(route.next_hop, next_hop) || !Canonical(given.destination, route.destination) ||
      !Canonical(given.mask, route.mask) || !Canonical(given.next_hop, route.next_hop)) {
    return ERROR_INVALID_PARAMETER;
  }
  if (!IsSubnetMask(mask) || (destination & ~mask) != 0) return ERROR_INVALID_PARAMETER;
  auto network = NetworkStore::Get().Lock();
  const NetworkState& state = network.state();
  const auto adapter = std::find_if(state.adapters.begin(), state.adapters.end(),
                                    [&](const Adapter& a) { return a.index == route.if_index; });
  if (adapter == state.adapters.end()) return ERROR_INVALID_PARAMETER;
  // The row's metric includes the interface's, so Windows refuses one below it.
  if (route.metric < adapter->metric) return ERROR_BAD_ARGUMENTS;
  for (const Route& r : state.routes) {
    if (SameIdentity(r, route.destination, route.mask, route.next_hop, route.if_index)) {
      return ERROR_OBJECT_ALREADY_EXISTS;
    }
  }
  network.AddRoute(route);
  return ERROR_SUCCESS;
}

std::uint32_t DeleteRoute(const std::string& destination_text, const std::string& mask_text,
                          const std::string& next_hop_text, std::uint32_t if_index) {
  std::string destination, mask, next_hop;
  if (!Canonical(destination_text, destination) || !Canonical(mask_text, mask) ||
      !Canonical(next_hop_text, next_hop)) {
    return ERROR_NOT_FOUND;
  }
  auto network = NetworkStore::Get().Lock();
  const std::vector<Route>& routes = network.state().routes;
  const auto it = std::find_if(routes.begin(), routes.end(), [&](const Route& r) {
    return SameIdentity(r, destination, mask, next_hop, if_index);
  });
  if (it == routes.end()) return ERROR_NOT_FOUND;
  network.DeleteRoute(static_cast<std::size_t>(it - routes.begin()));
  return ERROR_SUCCESS;
}

}  // namespace winsim::network
