// Paths and error numbers between the Win32 file functions and this host's file system.
#pragma once

#include <sys/stat.h>

#include <optional>
#include <string>

#include "win/windows.h"
#include "winsim/windows_path.h"

namespace winsim::files {

// The host path of a Windows path that must name something: nothing, and *error set to what
// Windows answers (2 missing file, 3 missing folder or no Windows path, 123 bad name), otherwise.
std::optional<std::string> ExistingHostPath(const wchar_t* path, DWORD* error);

// The Windows error for a failed host call on `path`. A missing element reads as
// ERROR_FILE_NOT_FOUND when the folder above it exists and ERROR_PATH_NOT_FOUND otherwise.
DWORD ErrorFromErrno(int error, const std::string& path);

// A file's attributes from its lstat information: a link reads as a reparse point (and a folder
// when it points at one), a file without the owner's write bit as read-only.
DWORD AttributesOf(const std::string& host_path, const struct stat& link_info);

// A host time as a FILETIME (100-nanosecond intervals since 1601).
FILETIME FileTimeOf(const struct timespec& time);

// Sets the last error and returns FALSE.
inline BOOL Fail(DWORD error) {
  SetLastError(error);
  return FALSE;
}

}  // namespace winsim::files
