// Reading, writing and listing the machine's files through the Win32 file API, by Windows path.
// Every function answers a Win32 error code: ERROR_SUCCESS, or what the failing call reported.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "win/windows.h"

namespace common::file {

// The whole file. Opened sharing read, write and delete, so a log another process is writing
// (or rotating) can be read. `bytes` is untouched on failure.
DWORD ReadWholeFile(const std::wstring& path, std::string& bytes);

// Creates the file or empties an existing one, then writes `bytes`. The folder must exist.
DWORD WriteWholeFile(const std::wstring& path, std::string_view bytes);

// Adds `bytes` at the end of the file, creating it when missing. The folder must exist.
DWORD AppendToFile(const std::wstring& path, std::string_view bytes);

struct FolderEntry {
  std::wstring name;
  DWORD attributes = 0;

  bool is_folder() const { return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0; }
};

// The folder's entries without "." and "..", in the order the system lists them.
DWORD ListFolder(const std::wstring& folder, std::vector<FolderEntry>& entries);

// The attributes of a file or folder; `attributes` is untouched on failure.
DWORD GetAttributes(const std::wstring& path, DWORD& attributes);
bool Exists(const std::wstring& path);
bool IsFolder(const std::wstring& path);
bool IsFile(const std::wstring& path);

// Makes the folder and every missing one above it. An existing folder is success; a file in
// the way answers ERROR_ALREADY_EXISTS.
DWORD CreateFolders(const std::wstring& folder);

}  // namespace common::file
