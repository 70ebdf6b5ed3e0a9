// The machine's adapters, as the interface builders look them up.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "win/windows.h"

namespace sievra {

struct NetworkInterface {
  std::string name;  // AdapterName as Windows reports it
  UINT64 luid;
  UINT32 ifIndex;  // 0 for an adapter without IPv4
};

// Every adapter, in the order Windows lists them. Throws std::runtime_error("Failed to get
// network interfaces") when the list cannot be read.
std::vector<NetworkInterface> GetNetworkInterfaces();

// The first adapter whose IfIndex is ifIndex; none for index 0, which no IPv4 interface has.
std::optional<NetworkInterface> FindInterface(UINT32 ifIndex);

}  // namespace sievra
