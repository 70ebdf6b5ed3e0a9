// GetFileAttributesExW, RemoveDirectoryW and GetFullPathNameW over Windows paths.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>

#include "native_path.h"
#include "win/windows.h"
#include "winsim/windows_path.h"

namespace {

namespace paths = winsim::paths;
using winsim::files::ErrorFromErrno;
using winsim::files::ExistingHostPath;
using winsim::files::Fail;

bool IsSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

// `text` made fully qualified against the current folder, as GetFullPathNameW composes it.
std::wstring Qualified(std::wstring_view text) {
  // A drive is recognised by a colon as the second character. Traced with the current folder
  // C:\work: "D:\x" and "\\srv\s" come back unchanged, "a.txt" gives C:\work\a.txt, "\a" gives
  // C:\a, and "D:a" gives D:\a, the root of that drive.
  const bool has_drive = text.size() >= 2 && text[1] == L':';
  if ((has_drive && text.size() >= 3 && IsSeparator(text[2])) ||
      (text.size() >= 2 && IsSeparator(text[0]) && IsSeparator(text[1])))
    return std::wstring(text);
  std::error_code ec;
  const std::wstring current = paths::WindowsPathOf(std::filesystem::current_path(ec));
  if (has_drive) return std::wstring(text.substr(0, 2)) + L"\\" + std::wstring(text.substr(2));
  // The first two characters of the current folder are its drive letter and colon.
  if (!text.empty() && IsSeparator(text[0])) return current.substr(0, 2) + std::wstring(text);
  return current + L"\\" + std::wstring(text);
}

}  // namespace

WINSIM_API BOOL WINAPI GetFileAttributesExW(LPCWSTR lpFileName,
                                            GET_FILEEX_INFO_LEVELS fInfoLevelId,
                                            LPVOID lpFileInformation) {
  // Only the standard information level is accepted.
  if (fInfoLevelId != GetFileExInfoStandard || lpFileInformation == nullptr)
    return Fail(ERROR_INVALID_PARAMETER);
  DWORD error = 0;
  const std::optional<std::string> found = ExistingHostPath(lpFileName, &error);
  if (!found) return Fail(error);
  struct stat info {};
  if (::lstat(found->c_str(), &info) != 0) return Fail(ErrorFromErrno(errno, *found));
  auto* out = static_cast<WIN32_FILE_ATTRIBUTE_DATA*>(lpFileInformation);
  // The structure is cleared first, so fields that are not set below read as zero.
  std::memset(out, 0, sizeof *out);
  out->dwFileAttributes = winsim::files::AttributesOf(*found, info);
  // struct stat keeps no birth time, so st_ctim, the time of the last status change, is what
  // creation time reports.
  out->ftCreationTime = winsim::files::FileTimeOf(info.st_ctim);
  out->ftLastAccessTime = winsim::files::FileTimeOf(info.st_atim);
  out->ftLastWriteTime = winsim::files::FileTimeOf(info.st_mtim);
  // Folders and other files that are not regular report size 0. A 5 GiB file, 0x140000000 bytes,
  // splits into high 1 and low 0x40000000.
  const auto size = S_ISREG(info.st_mode) ? static_cast<ULONGLONG>(info.st_size) : 0;
  out->nFileSizeHigh = static_cast<DWORD>(size >> 32);
  out->nFileSizeLow = static_cast<DWORD>(size & 0xFFFFFFFF);
  return TRUE;
}

WINSIM_API BOOL WINAPI RemoveDirectoryW(LPCWSTR lpPathName) {
  if (lpPathName == nullptr) return Fail(ERROR_INVALID_PARAMETER);
  const paths::Resolved folder = paths::Resolve(lpPathName);
  if (folder.error != 0) return Fail(folder.error);
  if (!folder.exists) return Fail(ERROR_FILE_NOT_FOUND);
  // No parts means the path names a drive's root.
  if (folder.path.parts.empty()) return Fail(ERROR_ACCESS_DENIED);  // a drive's root stays
  const std::string host = folder.host.string();
  struct stat info {};
  if (::lstat(host.c_str(), &info) != 0) return Fail(ErrorFromErrno(errno, host));
  // lstat describes the link itself, and stat describes what it points at.
  if (S_ISLNK(info.st_mode)) {
    // A link to a folder goes as a folder would; the folder it points at stays.
    struct stat target {};
    if (::stat(host.c_str(), &target) != 0 || !S_ISDIR(target.st_mode))
      return Fail(ERROR_DIRECTORY);
    if (::unlink(host.c_str()) != 0) return Fail(ErrorFromErrno(errno, host));
    return TRUE;
  }
  if (!S_ISDIR(info.st_mode)) return Fail(ERROR_DIRECTORY);
  if (::rmdir(host.c_str()) != 0) return Fail(ErrorFromErrno(errno, host));
  return TRUE;
}

WINSIM_API DWORD WINAPI GetFullPathNameW(LPCWSTR lpFileName, DWORD nBufferLength,
                                         LPWSTR lpBuffer, LPWSTR* lpFilePart) {
  if (lpFileName == nullptr || *lpFileName == L'\0') {
    SetLastError(ERROR_INVALID_NAME);
    return 0;
  }
  const std::wstring_view given(lpFileName);
  paths::WindowsPath path;
  if (const DWORD error = paths::Parse(Qualified(given), &path, true)) {
    SetLastError(error);
    return 0;
  }
  std::wstring full = path.Text();
  // The trailing separator is added back only when the given text ended with one and the path is
  // not a root.
  const bool ends_with_separator = IsSeparator(given.back()) && !path.parts.empty();
  if (ends_with_separator) full += L'\\';
  // When the buffer is too small, the return is the size needed including the terminator, and the
  // last error is left unset. For C:\a.txt, which is 8 characters, a buffer of 8 returns 9, while
  // a buffer of 9 receives the text and returns 8.
  if (nBufferLength <= full.size() || lpBuffer == nullptr) return static_cast<DWORD>(full.size() + 1);
  std::memcpy(lpBuffer, full.c_str(), (full.size() + 1) * sizeof(wchar_t));
  // The file part points into the caller's buffer at the last name. It is null when the path ends
  // in a separator or names a root.
  if (lpFilePart != nullptr) {
    *lpFilePart = ends_with_separator || path.parts.empty()
                      ? nullptr
                      : lpBuffer + (full.size() - path.parts.back().size());
  }
  SetLastError(ERROR_SUCCESS);
  return static_cast<DWORD>(full.size());
}
