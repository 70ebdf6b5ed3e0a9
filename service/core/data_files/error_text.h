// Log texts for Windows error numbers, the same on every build host.
#pragma once

#include <string>

#include "win/windows.h"

namespace common::file {

// Windows' own message for the errors the file functions give, else "error <n>".
std::string ErrorText(DWORD error);

}  // namespace common::file
