// FindFirstFileW, FindNextFileW and FindClose: folder listings in NTFS order.
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "native_path.h"
#include "win/windows.h"
#include "winsim/kernel_objects.h"
#include "winsim/windows_path.h"

namespace {

namespace paths = winsim::paths;
using winsim::files::Fail;

// The listing is taken whole at FindFirstFileW, as a snapshot.
class FindObject : public winsim::KernelObject {
 public:
  explicit FindObject(std::vector<WIN32_FIND_DATAW> entries) : entries_(std::move(entries)) {}
  bool Next(WIN32_FIND_DATAW* out) {
    std::lock_guard lock(mutex_);
    if (next_ >= entries_.size()) return false;
    *out = entries_[next_++];
    return true;
  }

 private:
  std::mutex mutex_;
  std::vector<WIN32_FIND_DATAW> entries_;
  std::size_t next_ = 0;
};

// False for an entry that cannot be examined (gone, unreadable) or whose name does not fit:
// such entries are left out of the listing.
bool Describe(const std::string& host, const std::wstring& name, WIN32_FIND_DATAW* out) {
  struct stat info {};
  if (::lstat(host.c_str(), &info) != 0 || name.size() >= MAX_PATH) return false;
  std::memset(out, 0, sizeof *out);
  out->dwFileAttributes = winsim::files::AttributesOf(host, info);
  out->ftCreationTime = winsim::files::FileTimeOf(info.st_ctim);
  out->ftLastAccessTime = winsim::files::FileTimeOf(info.st_atim);
  out->ftLastWriteTime = winsim::files::FileTimeOf(info.st_mtim);
  const auto size = S_ISREG(info.st_mode) ? static_cast<ULONGLONG>(info.st_size) : 0;
  out->nFileSizeHigh = static_cast<DWORD>(size >> 32);
  out->nFileSizeLow = static_cast<DWORD>(size & 0xFFFFFFFF);
  if (S_ISLNK(info.st_mode)) out->dwReserved0 = IO_REPARSE_TAG_SYMLINK;
  std::copy(name.begin(), name.end(), out->cFileName);
  return true;
}

bool HasWildcard(const std::wstring& name) { return name.find_first_of(L"*?") != std::wstring::npos; }

struct DirCloser {
  void operator()(DIR* dir) const { ::closedir(dir); }
};

// Every entry of `folder` whose name matches `pattern`, in NTFS order; *error set when the
// folder cannot be read.
std::vector<WIN32_FIND_DATAW> List(const std::string& folder, const std::wstring& pattern,
                                   bool at_root, DWORD* error) {
  std::vector<WIN32_FIND_DATAW> entries;
  std::unique_ptr<DIR, DirCloser> dir(::opendir(folder.c_str()));
  if (!dir) {
    *error = winsim::files::ErrorFromErrno(errno, folder);
    return entries;
  }
  std::vector<std::pair<std::wstring, WIN32_FIND_DATAW>> named;
  while (const dirent* entry = ::readdir(dir.get())) {
    const std::string stored = entry->d_name;
    if (stored == "." || stored == "..") continue;
    const std::wstring name = paths::WideName(stored);
    if (!paths::MatchesPattern(name, pattern)) continue;
    WIN32_FIND_DATAW data;
    if (Describe(folder + "/" + stored, name, &data)) named.emplace_back(name, data);
  }
  std::sort(named.begin(), named.end(),
            [](const auto& a, const auto& b) { return paths::NameBefore(a.first, b.first); });
  // A drive's root has no "." and ".." on NTFS; other folders list them first.
  if (!at_root) {
    WIN32_FIND_DATAW data;
    if (paths::MatchesPattern(L".", pattern) && Describe(folder, L".", &data))
      entries.push_back(data);
    if (paths::MatchesPattern(L"..", pattern) && Describe(folder + "/..", L"..", &data))
      entries.push_back(data);
  }
  for (auto& each : named) entries.push_back(each.second);
  return entries;
}

HANDLE FailFind(DWORD error) {
  SetLastError(error);
  return INVALID_HANDLE_VALUE;
}

}  // namespace

WINSIM_API HANDLE WINAPI FindFirstFileW(LPCWSTR lpFileName, LPWIN32_FIND_DATAW lpFindFileData) {
  if (lpFileName == nullptr || lpFindFileData == nullptr) return FailFind(ERROR_INVALID_PARAMETER);
  const std::wstring_view text(lpFileName);
  paths::WindowsPath path;
  if (const DWORD error = paths::Parse(text, &path, true)) return FailFind(error);
  // A folder name with a separator after it, or a drive's root, names no entry to find.
  if (path.parts.empty() || text.back() == L'\\' || text.back() == L'/')
    return FailFind(ERROR_FILE_NOT_FOUND);
  const std::wstring pattern = path.parts.back();
  path.parts.pop_back();
  const bool at_root = path.parts.empty();
  const paths::Resolved folder = paths::Resolve(path);
  if (folder.error != 0) return FailFind(folder.error);
  struct stat info {};
  if (!folder.exists || ::stat(folder.host.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
    return FailFind(ERROR_PATH_NOT_FOUND);

  std::vector<WIN32_FIND_DATAW> entries;
  if (HasWildcard(pattern)) {
    DWORD error = 0;
    entries = List(folder.host.string(), pattern, at_root, &error);
    if (error != 0) return FailFind(error);
  } else {
    path.parts.push_back(pattern);
    const paths::Resolved one = paths::Resolve(path);
    WIN32_FIND_DATAW data;
    if (one.error == 0 && one.exists &&
        Describe(one.host.string(), one.path.parts.back(), &data))
      entries.push_back(data);
  }
  if (entries.empty()) return FailFind(ERROR_FILE_NOT_FOUND);
  auto find = std::make_shared<FindObject>(std::move(entries));
  find->Next(lpFindFileData);
  SetLastError(ERROR_SUCCESS);
  return winsim::RegisterKernelObject(std::move(find));
}

WINSIM_API BOOL WINAPI FindNextFileW(HANDLE hFindFile, LPWIN32_FIND_DATAW lpFindFileData) {
  auto find = winsim::LookupKernelObjectAs<FindObject>(hFindFile);
  if (!find) return Fail(ERROR_INVALID_HANDLE);
  if (lpFindFileData == nullptr) return Fail(ERROR_INVALID_PARAMETER);
  if (!find->Next(lpFindFileData)) return Fail(ERROR_NO_MORE_FILES);
  return TRUE;
}

WINSIM_API BOOL WINAPI FindClose(HANDLE hFindFile) {
  if (!winsim::LookupKernelObjectAs<FindObject>(hFindFile)) return Fail(ERROR_INVALID_HANDLE);
  return winsim::CloseKernelHandle(hFindFile) ? TRUE : Fail(ERROR_INVALID_HANDLE);
}
