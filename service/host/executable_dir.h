#pragma once

#include <filesystem>

// Folder of this process's executable (GetModuleFileNameW, last element removed); empty when
// the module path cannot be read.
std::filesystem::path ExecutableDir();
