// The tunnel's addresses as the WireGuard configuration writes them, reduced to one IPv4 address.
#pragma once

#include <string>

namespace common::config {

// The value as WireGuard reads it: the text before an inline "#" comment, which Windows' profile
// reader keeps as part of the value. When the reader cut the value (`whole` false) before any
// comment, its last entry may be a cut address that still reads as another valid one ("9.9.9.10"
// cut to "9.9.9.1"), so only the entries before the last comma are kept.
std::string UsableValue(const std::string& value, bool whole);

// The first comma-separated entry that is an IPv4 address once blanks and a "/n" prefix length
// are dropped ("10.0.0.2/32, fd00::2/128" -> "10.0.0.2"); IPv6 and other entries are skipped.
// Empty when no entry is one.
std::string FirstIpv4Address(const std::string& value);

// The host of the first "host:port" entry whose host is an IPv4 address ("1.2.3.4:51820" ->
// "1.2.3.4"; a host without port stays whole); "[v6]:port" and host names are skipped. Empty
// when no entry is one.
std::string FirstIpv4EndpointHost(const std::string& value);

}  // namespace common::config
