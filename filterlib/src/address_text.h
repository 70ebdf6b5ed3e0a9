// Dotted IPv4 texts into condition values.
#pragma once

#include <memory>

#include "value.h"

namespace sievra {

// Throw std::invalid_argument("Invalid format") unless the text is dotted IPv4.
std::shared_ptr<value::IpAddressV4> ParseIpAddressV4(const char* text);
std::shared_ptr<value::IpNetworkAddressV4> ParseIpNetworkAddressV4(const char* address,
                                                                   const char* mask);

}  // namespace sievra
