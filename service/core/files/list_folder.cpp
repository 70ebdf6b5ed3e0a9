#include "files/files.h"
#include "files/path.h"
#include "owned_handle.h"

namespace common::file {
namespace {

using SearchHandle = OwnedHandle<::FindClose>;

bool IsDotEntry(const wchar_t* name) {
  return name[0] == L'.' && (name[1] == L'\0' || (name[1] == L'.' && name[2] == L'\0'));
}

}  // namespace

DWORD ListFolder(const std::wstring& folder, std::vector<FolderEntry>& entries) {
  WIN32_FIND_DATAW found{};
  SearchHandle search(::FindFirstFileW(path::Join(folder, L"*").c_str(), &found));
  if (!search.valid()) {
    const DWORD error = ::GetLastError();
    // A root folder has no "." entry, so nothing at all matches when it is empty.
    if (error != ERROR_FILE_NOT_FOUND) return error;
    entries.clear();
    return ERROR_SUCCESS;
  }
  std::vector<FolderEntry> listed;
  do {
    if (!IsDotEntry(found.cFileName)) listed.push_back({found.cFileName, found.dwFileAttributes});
  } while (::FindNextFileW(search.get(), &found));
  const DWORD error = ::GetLastError();
  if (error != ERROR_NO_MORE_FILES) return error;
  entries = std::move(listed);
  return ERROR_SUCCESS;
}

}  // namespace common::file
