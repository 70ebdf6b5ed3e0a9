// A 64-bit word that packs a 48-bit node address with a 16-bit tag, so a compare-and-swap on the
// whole word notices a node that was taken and put back in between (the ABA problem).
#pragma once

#include <cstdint>

namespace threadpool11 {

struct queue_node;

namespace tagged {

inline constexpr std::uint64_t kAddressMask = (std::uint64_t{1} << 48) - 1;

// Stops the process when an address needs more than 48 bits: the tag would overwrite it and a
// later swap would follow a wrong pointer. Always on, unlike assert, because the result would
// be silent memory corruption.
[[noreturn]] void AddressTooWide(std::uintptr_t address);

inline std::uint64_t Pack(const queue_node* node, std::uint16_t tag) {
  const auto address = reinterpret_cast<std::uintptr_t>(node);
  if ((static_cast<std::uint64_t>(address) & ~kAddressMask) != 0) AddressTooWide(address);
  return static_cast<std::uint64_t>(address) | (static_cast<std::uint64_t>(tag) << 48);
}

inline queue_node* NodeOf(std::uint64_t word) {
  return reinterpret_cast<queue_node*>(static_cast<std::uintptr_t>(word & kAddressMask));
}

inline std::uint16_t TagOf(std::uint64_t word) { return static_cast<std::uint16_t>(word >> 48); }

}  // namespace tagged
}  // namespace threadpool11
