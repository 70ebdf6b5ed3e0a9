#include "files/files.h"
#include "files/path.h"

namespace common::file {

DWORD GetAttributes(const std::wstring& path, DWORD& attributes) {
  const DWORD found = ::GetFileAttributesW(path.c_str());
  if (found == INVALID_FILE_ATTRIBUTES) return ::GetLastError();
  attributes = found;
  return ERROR_SUCCESS;
}

bool Exists(const std::wstring& path) {
  DWORD attributes = 0;
  return GetAttributes(path, attributes) == ERROR_SUCCESS;
}

bool IsFolder(const std::wstring& path) {
  DWORD attributes = 0;
  return GetAttributes(path, attributes) == ERROR_SUCCESS &&
         (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool IsFile(const std::wstring& path) {
  DWORD attributes = 0;
  return GetAttributes(path, attributes) == ERROR_SUCCESS &&
         (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

DWORD CreateFolders(const std::wstring& folder) {
  if (::CreateDirectoryW(folder.c_str(), nullptr)) return ERROR_SUCCESS;
  DWORD error = ::GetLastError();
  if (error == ERROR_ALREADY_EXISTS) return IsFolder(folder) ? ERROR_SUCCESS : error;
  if (error != ERROR_PATH_NOT_FOUND) return error;
  const std::wstring parent = path::Parent(folder);
  if (parent.empty() || parent.size() >= folder.size()) return error;  // a missing root
  if (const DWORD above = CreateFolders(parent); above != ERROR_SUCCESS) return above;
  if (::CreateDirectoryW(folder.c_str(), nullptr)) return ERROR_SUCCESS;
  error = ::GetLastError();
  // Someone else may have made it meanwhile.
  return error == ERROR_ALREADY_EXISTS && IsFolder(folder) ? ERROR_SUCCESS : error;
}

}  // namespace common::file
