// Paths and error numbers between the Win32 file functions and this host's file system.
#pragma once

#include <string>

#include "win/windows.h"

namespace winsim::files {

// The host path for a Win32 path: UTF-8, '\' turned into '/'.
std::string NativePath(const wchar_t* path);

// The Windows error for a failed host call on `path`. A missing element reads as
// ERROR_FILE_NOT_FOUND when the folder above it exists and ERROR_PATH_NOT_FOUND otherwise.
DWORD ErrorFromErrno(int error, const std::string& path);

// Sets the last error and returns FALSE.
inline BOOL Fail(DWORD error) {
  SetLastError(error);
  return FALSE;
}

}  // namespace winsim::files
