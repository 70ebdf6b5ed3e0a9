// IPv4 routes the split-tunnel policies add, remembered so that they can be deleted again.
#pragma once

#include <string>
#include <vector>

#include "win/windows.h"

struct RouteEntry {
  std::string destination;
  std::string mask;
  std::string next_hop;
};

// Only routes that were added enter the table, in the order they were added.
using RouteTable = std::vector<RouteEntry>;

// TRUE when the route was added (and remembered). *error receives the system's answer.
BOOL CreateRoute(RouteTable& table, const char* destination, const char* mask,
                 const char* next_hop, UINT32 if_index, UINT32 metric, DWORD* error);
// TRUE when every route with this destination, mask and next hop was deleted (also when none
// matched), whatever its interface. A table that could not be read is a failure (FALSE), never
// "nothing matched"; a table that grows while it is read is read again.
BOOL DeleteRoute(const char* destination, const char* mask, const char* next_hop, DWORD* error);
// Deletes every remembered route and forgets those that were deleted; a route whose deletion
// failed stays in the table (in its order) for a later clear.
void ClearRoutes(RouteTable& table);
