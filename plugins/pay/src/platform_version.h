#pragma once

#include <string>

namespace xel_pay {

// "Windows " followed by "10+", "8", "7" or nothing, from the running system's version.
std::string PlatformVersionText();

}  // namespace xel_pay
