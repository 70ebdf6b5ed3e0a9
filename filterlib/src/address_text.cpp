#include "address_text.h"

#include <stdexcept>

#include "win/iphlp.h"

namespace sievra {

namespace {

// The four bytes inet_pton writes, unchanged (network byte order in memory).
UINT32 ParseNetworkOrder(const char* text) {
  UINT32 address = 0;
  if (text == nullptr || inet_pton(AF_INET, text, &address) != 1) {
    throw std::invalid_argument("Invalid format");
  }
  return address;
}

}  // namespace

std::shared_ptr<value::IpAddressV4> ParseIpAddressV4(const char* text) {
  return std::make_shared<value::IpAddressV4>(ParseNetworkOrder(text));
}

std::shared_ptr<value::IpNetworkAddressV4> ParseIpNetworkAddressV4(const char* address,
                                                                   const char* mask) {
  const UINT32 hostAddress = htonl(ParseNetworkOrder(address));
  const UINT32 hostMask = htonl(ParseNetworkOrder(mask));
  return std::make_shared<value::IpNetworkAddressV4>(hostAddress, hostMask);
}

}  // namespace sievra
