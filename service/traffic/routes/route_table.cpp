// IPv4 routes through the IP Helper forwarding-table functions.
#include "routes/route_table.h"

#include <utility>
#include <vector>

#include "routes/growing_table.h"
#include "win/iphlp.h"

namespace {

// inet_addr would read anything else as INADDR_NONE and add a route to or via 255.255.255.255.
bool IsDottedIpv4(const char* text) {
  in_addr address{};
  return text != nullptr && inet_pton(AF_INET, text, &address) == 1;
}

void Report(DWORD* error, DWORD value) {
  if (error != nullptr) *error = value;
}

}  // namespace

BOOL CreateRoute(RouteTable& table, const char* destination, const char* mask, const char* next_hop,
                 UINT32 if_index, UINT32 metric, DWORD* error) {
  if (!IsDottedIpv4(destination) || !IsDottedIpv4(mask) || !IsDottedIpv4(next_hop)) {
    Report(error, ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  MIB_IPFORWARDROW row{};
  row.dwForwardDest = inet_addr(destination);
  row.dwForwardMask = inet_addr(mask);
  row.dwForwardPolicy = 0;
  row.dwForwardNextHop = inet_addr(next_hop);
  row.dwForwardIfIndex = if_index;
  row.dwForwardType = 3;  // the number the service has always sent; Windows sets the type itself
  row.dwForwardProto = MIB_IPPROTO_NETMGMT;
  row.dwForwardAge = 0;
  row.dwForwardNextHopAS = 0;
  row.dwForwardMetric1 = metric;
  const DWORD result = CreateIpForwardEntry(&row);
  Report(error, result);
  if (result != NO_ERROR) return FALSE;
  table.push_back({destination, mask, next_hop});
  return TRUE;
}

BOOL DeleteRoute(const char* destination, const char* mask, const char* next_hop, DWORD* error) {
  const DWORD dest = inet_addr(destination);
  const DWORD net_mask = inet_addr(mask);
  const DWORD hop = inet_addr(next_hop);
  std::vector<ULONGLONG> buffer;
  DWORD result = traffic::ReadGrowingTable(
      ERROR_INSUFFICIENT_BUFFER, buffer, [](ULONGLONG* b, ULONG* size) {
        return GetIpForwardTable(reinterpret_cast<PMIB_IPFORWARDTABLE>(b), size, FALSE);
      });
  // Only a table that was read counts; no answer is "nothing matched".
  if (result == NO_ERROR && buffer.empty()) result = ERROR_CAN_NOT_COMPLETE;
  if (result != NO_ERROR) {
    Report(error, result);
    return FALSE;
  }
  auto* table = reinterpret_cast<PMIB_IPFORWARDTABLE>(buffer.data());
  for (DWORD i = 0; i < table->dwNumEntries; ++i) {
    MIB_IPFORWARDROW& row = table->table[i];
    if (row.dwForwardDest != dest || row.dwForwardMask != net_mask || row.dwForwardNextHop != hop) {
      continue;
    }
    result = DeleteIpForwardEntry(&row);
    if (result != NO_ERROR) break;
  }
  Report(error, result);
  return result == NO_ERROR ? TRUE : FALSE;
}

void ClearRoutes(RouteTable& table) {
  // A route that could not be deleted stays remembered, so that a later clear tries again.
  RouteTable left;
  for (RouteEntry& entry : table) {
    DWORD error = 0;
    if (!DeleteRoute(entry.destination.c_str(), entry.mask.c_str(), entry.next_hop.c_str(),
                     &error)) {
      left.push_back(std::move(entry));
    }
  }
  table = std::move(left);
}
