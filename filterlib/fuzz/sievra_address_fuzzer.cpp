// Bytes as an address text and a mask text (split at the first zero byte), through the parsers
// behind the remote-address and remote-network builders. A text that parses must give the value
// its dotted form names.
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

#include "address_text.h"
#include "value.h"

namespace {

// Host-order address as dotted decimal.
std::string Dotted(std::uint32_t host) {
  return std::to_string(host >> 24) + "." + std::to_string((host >> 16) & 0xFF) + "." +
         std::to_string((host >> 8) & 0xFF) + "." + std::to_string(host & 0xFF);
}

// The host-order address a text parses to; false when it does not parse.
bool Address(const std::string& text, std::uint32_t& host) {
  try {
    FWP_CONDITION_VALUE0 value = sievra::ParseIpAddressV4(text.c_str())->toConditionValue();
    if (value.type != FWP_UINT32) __builtin_trap();
    host = value.uint32;
    return true;
  } catch (const std::invalid_argument&) {
    return false;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  const std::size_t zero = input.find('\0');
  const std::string address = input.substr(0, zero);
  const std::string mask = zero == std::string::npos ? "255.255.255.0" : input.substr(zero + 1);

  std::uint32_t host = 0;
  if (Address(address, host)) {
    std::uint32_t again = 0;
    if (!Address(Dotted(host), again) || again != host) __builtin_trap();
  }
  std::uint32_t host_mask = 0;
  const bool mask_parses = Address(mask.c_str(), host_mask);
  try {
    auto network = sievra::ParseIpNetworkAddressV4(address.c_str(), mask.c_str());
    FWP_CONDITION_VALUE0 value = network->toConditionValue();
    if (value.type != FWP_V4_ADDR_MASK || value.v4AddrMask == nullptr) __builtin_trap();
    if (value.v4AddrMask->addr != host || !mask_parses || value.v4AddrMask->mask != host_mask)
      __builtin_trap();
  } catch (const std::invalid_argument&) {
    if (Address(address, host) && mask_parses) __builtin_trap();
  }
  return 0;
}
