#pragma once

#include <string>

namespace vorlent {

// "Windows " followed by "10+", "8", "7" or nothing, from the running system's version.
std::string PlatformVersionText();

}  // namespace vorlent
