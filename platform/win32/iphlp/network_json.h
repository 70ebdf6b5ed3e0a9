// The network document's rows as JSON, and what a machine has before anyone changes its network.
#pragma once

#include <vector>

#include <nlohmann/json.hpp>

#include "win/sim/ip_route.h"
#include "winsim/network.h"

namespace winsim::network {

nlohmann::json AdapterJson(const Adapter& adapter);
Adapter AdapterFrom(const nlohmann::json& j);
nlohmann::json RouteJson(const Route& route);
Route RouteFrom(const nlohmann::json& j);

// The route as a row of the forwarding table (addresses in network order).
MIB_IPFORWARDROW RowOf(const Route& route);

// The adapter with its LUID and name filled in from its type and index where they are unset.
Adapter Completed(Adapter adapter);

// Windows always lists its loopback interface (index 1), and a working machine has one wired
// adapter with a default gateway.
std::vector<Adapter> DefaultAdapters();
// The loopback's own network and the wired adapter's default gateway.
std::vector<Route> DefaultRoutes();

}  // namespace winsim::network
