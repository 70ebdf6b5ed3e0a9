#pragma once

#include <string>

// Folder of this process's executable (GetModuleFileNameW, last element removed); empty when
// the module path cannot be read.
std::wstring ExecutableDir();
