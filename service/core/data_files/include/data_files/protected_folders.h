// Folders of the service that only the local system account and Administrators may use.
#pragma once

#include <string>

#include "win/windows.h"

namespace common::file {

// Creates `dir` and every missing folder above it with a protected access list for the local
// system account and Administrators only. Existing folders from the data folder
// (<ProgramData>\ORVANE) down to `dir` must be folders, no links, and owned by SYSTEM or
// Administrators; one that grants other accounts any access is given the protected access list.
// Returns 0, or 3 with "create dir fail: " logged.
int CreateProtectedFolders(const std::wstring& dir);

}  // namespace common::file
