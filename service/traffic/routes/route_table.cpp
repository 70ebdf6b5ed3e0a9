// IPv4 routes through the IP Helper forwarding-table functions.
#include "routes/route_table.h"

#include <memory>
#include <new>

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
  ULONG size = 0;
  DWORD result = GetIpForwardTable(nullptr, &size, FALSE);
  if (result != ERROR_INSUFFICIENT_BUFFER) {
    Report(error, result);
    return FALSE;
  }
  std::unique_ptr<std::byte[]> buffer(new (std::nothrow) std::byte[size]);
  if (!buffer) {
    Report(error, ERROR_NOT_ENOUGH_MEMORY);
    return FALSE;
  }
  auto* table = reinterpret_cast<PMIB_IPFORWARDTABLE>(buffer.get());
  result = GetIpForwardTable(table, &size, FALSE);
  if (result != NO_ERROR) {
    Report(error, result);
    return FALSE;
  }
  result = NO_ERROR;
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
  for (const RouteEntry& entry : table) {
    DWORD ignored = 0;
    DeleteRoute(entry.destination.c_str(), entry.mask.c_str(), entry.next_hop.c_str(), &ignored);
  }
  table.clear();
}
