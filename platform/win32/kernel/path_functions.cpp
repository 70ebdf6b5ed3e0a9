// shlwapi path helpers. Both '\' and '/' separate path elements, as on Windows.
#include <sys/stat.h>

#include <cwchar>
#include <optional>
#include <string>

#include "native_path.h"
#include "win/shell.h"

namespace {

bool IsSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

bool HasDrive(const wchar_t* path) {
  return ((path[0] >= L'A' && path[0] <= L'Z') || (path[0] >= L'a' && path[0] <= L'z')) &&
         path[1] == L':';
}

// Length of the part that is never removed: "C:\", "C:", or a leading separator.
std::size_t RootLength(const wchar_t* path) {
  if (HasDrive(path)) return IsSeparator(path[2]) ? 3 : 2;
  return IsSeparator(path[0]) ? 1 : 0;
}

}  // namespace

WINSIM_API BOOL WINAPI PathRemoveFileSpecW(LPWSTR pszPath) {
  if (pszPath == nullptr) return FALSE;
  const std::size_t length = std::wcslen(pszPath);
  const std::size_t root = RootLength(pszPath);
  std::size_t cut = root;  // no separator past the root: everything after the root goes
  for (std::size_t i = length; i > root; --i) {
    if (IsSeparator(pszPath[i - 1])) {
      cut = i - 1;
      break;
    }
  }
  if (cut >= length) return FALSE;
  pszPath[cut] = L'\0';
  return TRUE;
}

WINSIM_API BOOL WINAPI PathFileExistsW(LPCWSTR pszPath) {
  if (pszPath == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  DWORD error = 0;
  const std::optional<std::string> found = winsim::files::ExistingHostPath(pszPath, &error);
  struct stat info {};
  if (!found || ::stat(found->c_str(), &info) != 0) {
    SetLastError(found ? ERROR_FILE_NOT_FOUND : error);
    return FALSE;
  }
  return TRUE;
}
