#pragma once

#include <string>

namespace vpn {

// "Windows " followed by "10+", "8", "7" or nothing, from the running system's version.
std::string PlatformVersionText();

}  // namespace vpn
