// The tunnel's addresses as the WireGuard configuration writes them, reduced to one IPv4 address.
#pragma once

#include <string>

namespace common::config {

// The first comma-separated entry that is an IPv4 address once blanks and a "/n" prefix length
// are dropped ("10.0.0.2/32, fd00::2/128" -> "10.0.0.2"); IPv6 and other entries are skipped.
// Empty when no entry is one.
std::string FirstIpv4Address(const std::string& value);

// The host of the first "host:port" entry whose host is an IPv4 address ("1.2.3.4:51820" ->
// "1.2.3.4"; a host without port stays whole); "[v6]:port" and host names are skipped. Empty
// when no entry is one.
std::string FirstIpv4EndpointHost(const std::string& value);

}  // namespace common::config
