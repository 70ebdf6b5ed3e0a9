// Folders of the service that only the local system account and Administrators may use.
#pragma once

#include <string>

#include "win/windows.h"

namespace common::file {

// Creates `dir` and every missing folder above it with a protected access list for the local
// system account and Administrators only. Existing folders from the data folder
// (<ProgramData>\ORVANE) down to `dir` must be folders, no links, owned by SYSTEM or
// Administrators and writable by nobody else. Returns 0, or 3 with "create dir fail: " logged.
int CreateProtectedFolders(const std::wstring& dir);

// Gives an existing folder that protected access list, whatever it had. Returns a Windows error.
DWORD ProtectFolder(const std::wstring& dir);

}  // namespace common::file
