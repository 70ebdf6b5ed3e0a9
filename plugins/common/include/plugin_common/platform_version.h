#pragma once

#include <string>

namespace plugin_common {

// getPlatformVersion of every plugin: "Windows " followed by "10+", "8", "7" or nothing, from the
// running system's version.
std::string PlatformVersionText();

}  // namespace plugin_common
