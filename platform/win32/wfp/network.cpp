// The machine's network adapters, kept in the "network" document under "adapters".
#include "winsim/network.h"

#include <arpa/inet.h>

#include <algorithm>
#include <stdexcept>

#include "iphlp/network_json.h"
#include "iphlp/network_store.h"

namespace winsim::network {
namespace {

bool ValidAddress(const std::string& text, int family) {
  unsigned char buf[16];
  return ::inet_pton(family, text.c_str(), buf) == 1;
}

// The adapter with that index in the locked store's list, or null.
const Adapter* Find(const NetworkState& state, std::uint32_t index) {
  for (const Adapter& a : state.adapters) {
    if (a.index == index) return &a;
  }
  return nullptr;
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
  auto network = NetworkStore::Get().Lock();
  if (Find(network.state(), index) == nullptr) return false;
  for (Adapter& a : network.Edit().adapters) {
    if (a.index == index) a.oper_status = oper_status;
  }
  network.Rewrite();
  return true;
}

bool SetOctetCounters(std::uint32_t index, std::uint32_t in_octets, std::uint32_t out_octets) {
  auto network = NetworkStore::Get().Lock();
  if (Find(network.state(), index) == nullptr) return false;
  for (Adapter& a : network.Edit().adapters) {
    if (a.index == index) {
      a.in_octets = in_octets;
      a.out_octets = out_octets;
    }
  }
  network.Rewrite();
  return true;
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
  auto network = NetworkStore::Get().Lock();
  std::vector<Adapter>& adapters = network.Edit().adapters;
  bool replaced = false;
  for (Adapter& a : adapters) {
    if (a.index == stored.index) {
      a = stored;
      replaced = true;
    }
  }
  if (!replaced) adapters.push_back(stored);
  network.Rewrite();
}

std::uint32_t AddAdapterAtNextIndex(Adapter adapter) {
  auto network = NetworkStore::Get().Lock();
  std::uint32_t highest = 0;
  for (const Adapter& a : network.state().adapters) highest = std::max(highest, a.index);
  adapter.index = highest + 1;
  adapter.luid = 0;
  adapter.name.clear();
  const Adapter stored = Prepared(adapter);
  network.Edit().adapters.push_back(stored);
  network.Rewrite();
  return adapter.index;
}

bool RemoveAdapter(std::uint32_t index) {
  auto network = NetworkStore::Get().Lock();
  if (Find(network.state(), index) == nullptr) return false;
  NetworkState& state = network.Edit();
  std::erase_if(state.adapters, [&](const Adapter& a) { return a.index == index; });
  // The interface's routes go with it, as on Windows.
  std::erase_if(state.routes, [&](const Route& r) { return r.if_index == index; });
  network.Rewrite();
  return true;
}

std::vector<Adapter> ListAdapters() { return NetworkStore::Get().Read().state().adapters; }

std::optional<Adapter> FindAdapter(std::uint32_t index) {
  auto network = NetworkStore::Get().Read();
  const Adapter* a = Find(network.state(), index);
  if (a == nullptr) return std::nullopt;
  return *a;
}

}  // namespace winsim::network
