#include "native_path.h"

#include <sys/stat.h>

#include <cerrno>

#include "win/windows.h"

namespace winsim::files {

std::optional<std::string> ExistingHostPath(const wchar_t* path, DWORD* error) {
  if (path == nullptr) {
    *error = ERROR_INVALID_PARAMETER;
    return std::nullopt;
  }
  const paths::Resolved resolved = paths::Resolve(path);
  if (resolved.error != 0 || !resolved.exists) {
    *error = resolved.error != 0 ? resolved.error : ERROR_FILE_NOT_FOUND;
    return std::nullopt;
  }
  return resolved.host.string();
}

namespace {

bool ParentIsFolder(const std::string& path) {
  std::string parent = path;
  while (parent.size() > 1 && parent.back() == '/') parent.pop_back();
  const std::size_t cut = parent.rfind('/');
  if (cut == std::string::npos) return true;  // relative to the working folder
  parent.resize(cut == 0 ? 1 : cut);
  struct stat info {};
  return ::stat(parent.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace

DWORD AttributesOf(const std::string& host_path, const struct stat& info) {
  DWORD attributes = 0;
  if (S_ISLNK(info.st_mode)) {
    attributes |= FILE_ATTRIBUTE_REPARSE_POINT;
    struct stat target {};
    if (::stat(host_path.c_str(), &target) == 0 && S_ISDIR(target.st_mode))
      attributes |= FILE_ATTRIBUTE_DIRECTORY;
  } else if (S_ISDIR(info.st_mode)) {
    attributes |= FILE_ATTRIBUTE_DIRECTORY;
  } else if ((info.st_mode & S_IWUSR) == 0) {
    attributes |= FILE_ATTRIBUTE_READONLY;
  }
  return attributes == 0 ? FILE_ATTRIBUTE_NORMAL : attributes;
}

FILETIME FileTimeOf(const struct timespec& time) {
  constexpr ULONGLONG kFrom1601To1970 = 116444736000000000ULL;
  const ULONGLONG ticks = static_cast<ULONGLONG>(time.tv_sec) * 10000000ULL +
                          static_cast<ULONGLONG>(time.tv_nsec) / 100 + kFrom1601To1970;
  return FILETIME{static_cast<DWORD>(ticks & 0xFFFFFFFF), static_cast<DWORD>(ticks >> 32)};
}

DWORD ErrorFromErrno(int error, const std::string& path) {
  switch (error) {
    case ENOENT:
      return ParentIsFolder(path) ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND;
    case ENOTDIR:
      return ERROR_PATH_NOT_FOUND;
    case EEXIST:
      return ERROR_ALREADY_EXISTS;
    case EACCES:
    case EPERM:
    case EISDIR:
      return ERROR_ACCESS_DENIED;
    case ELOOP:
      return ERROR_CANT_RESOLVE_FILENAME;
    case ENAMETOOLONG:
      return ERROR_FILENAME_EXCED_RANGE;
    case ENOSPC:
      return ERROR_DISK_FULL;
    case EROFS:
      return ERROR_WRITE_PROTECT;
    case EXDEV:
      return ERROR_NOT_SAME_DEVICE;
    case ENOTEMPTY:
      return ERROR_DIR_NOT_EMPTY;
    case EBADF:
      return ERROR_INVALID_HANDLE;
    case EINVAL:
      return ERROR_INVALID_PARAMETER;
    case ENOMEM:
      return ERROR_NOT_ENOUGH_MEMORY;
    default:
      return ERROR_GEN_FAILURE;
  }
}

}  // namespace winsim::files
