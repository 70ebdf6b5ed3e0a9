// Files and folders: CreateDirectoryW, CreateFileW and its handles, reading, writing, flushing,
// renaming, deleting and attributes, over this host's file system.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <map>
#include <optional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "file_security.h"
#include "native_path.h"
#include "win/windows.h"
#include "winsim/kernel_objects.h"

using winsim::files::ErrorFromErrno;
using winsim::files::Fail;
using winsim::files::ExistingHostPath;
namespace paths = winsim::paths;

namespace {

constexpr DWORD kReadRights = GENERIC_READ | GENERIC_ALL | FILE_READ_DATA;
constexpr DWORD kWriteRights = GENERIC_WRITE | GENERIC_ALL | FILE_WRITE_DATA | FILE_APPEND_DATA;

// Sharing, as CreateFileW documents it: only read, write and delete access take part, named
// here by their FILE_SHARE_* bits. Opens of this process are tracked; handles are never shared
// between simulated processes, so other processes' opens are not seen.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

DWORD SharedKinds(DWORD access) {
  DWORD kinds = 0;
  if ((access & (GENERIC_READ | GENERIC_EXECUTE | GENERIC_ALL | FILE_READ_DATA | FILE_EXECUTE)) !=
      0)
    kinds |= FILE_SHARE_READ;
  if ((access & kWriteRights) != 0) kinds |= FILE_SHARE_WRITE;
  if ((access & (GENERIC_ALL | DELETE)) != 0) kinds |= FILE_SHARE_DELETE;
  return kinds;
}

using FileKey = std::pair<dev_t, ino_t>;

FileKey KeyOf(const struct stat& info) { return {info.st_dev, info.st_ino}; }

class ShareTable {
 public:
  struct Open {
    DWORD kinds;
    DWORD share;
  };

  std::mutex& mutex() { return mutex_; }

  // Whether a new open with `kinds` and `share` may join the file's opens (lock held).
  bool Admits(const FileKey& key, DWORD kinds, DWORD share) const {
    if (kinds == 0) return true;
    const auto it = opens_.find(key);
    if (it == opens_.end()) return true;
    for (const auto& [id, open] : it->second) {
      if ((kinds & ~open.share) != 0 || (open.kinds & ~share) != 0) return false;
    }
    return true;
  }
  // Whether every open of the file shares delete access, and whether there is any (lock held).
  bool AllShareDelete(const FileKey& key) const {
    const auto it = opens_.find(key);
    if (it == opens_.end()) return true;
    for (const auto& [id, open] : it->second) {
      if ((open.share & FILE_SHARE_DELETE) == 0) return false;
    }
    return true;
  }
  bool AnyOpen(const FileKey& key) const { return opens_.count(key) != 0; }

  std::uint64_t Add(const FileKey& key, DWORD kinds, DWORD share) {
    const std::uint64_t id = next_id_++;
    opens_[key].emplace(id, Open{kinds, share});
    return id;
  }
  void Remove(const FileKey& key, std::uint64_t id) {
    std::lock_guard lock(mutex_);
    const auto it = opens_.find(key);
    if (it == opens_.end()) return;
    it->second.erase(id);
    if (it->second.empty()) opens_.erase(it);
  }

 private:
  std::mutex mutex_;
  std::uint64_t next_id_ = 1;
  std::map<FileKey, std::map<std::uint64_t, Open>> opens_;
};

ShareTable& Shares() {
  // Never destroyed: handles may still close from other modules' static destructors.
  static ShareTable* table = new ShareTable;
  return *table;
}

// An open file; the descriptor closes, and the open leaves the share table, with the last handle.
class FileObject : public winsim::KernelObject {
 public:
  FileObject(int fd, bool can_read, bool can_write, FileKey key, std::uint64_t open_id)
      : fd_(fd), can_read_(can_read), can_write_(can_write), key_(key), open_id_(open_id) {}
  ~FileObject() override {
    if (open_id_ != 0) Shares().Remove(key_, open_id_);
    ::close(fd_);
  }
  int fd() const { return fd_; }
  bool can_read() const { return can_read_; }
  bool can_write() const { return can_write_; }

 private:
  const int fd_;
  const bool can_read_;
  const bool can_write_;
  const FileKey key_;
  const std::uint64_t open_id_;  // 0: takes no part in sharing
};

std::shared_ptr<FileObject> LookupFile(HANDLE handle) {
  return winsim::LookupKernelObjectAs<FileObject>(handle);
}

const void* DescriptorOf(const SECURITY_ATTRIBUTES* attributes) {
  return attributes == nullptr ? nullptr : attributes->lpSecurityDescriptor;
}

// Opens with the given flags; for a newly made file, sets the mode exactly (no umask).
int OpenFile(const std::string& path, int flags, mode_t mode, bool* created) {
  *created = false;
  if ((flags & O_CREAT) != 0 && (flags & O_EXCL) == 0) {
    // Windows tells whether the file was there; learn it by trying to make it first.
    const int fd = OpenFile(path, flags | O_EXCL, mode, created);
    if (fd >= 0 || errno != EEXIST) return fd;
    flags &= ~O_CREAT;
  }
  const int fd = ::open(path.c_str(), flags | O_CLOEXEC, mode);
  if (fd >= 0 && (flags & O_CREAT) != 0) {
    *created = true;
    ::fchmod(fd, mode);
  }
  return fd;
}

}  // namespace

WINSIM_API BOOL WINAPI CreateDirectoryW(LPCWSTR lpPathName,
                                        LPSECURITY_ATTRIBUTES lpSecurityAttributes) {
  if (lpPathName == nullptr) return Fail(ERROR_INVALID_PARAMETER);
  const paths::Resolved target = paths::Resolve(lpPathName);
  if (target.error != 0) return Fail(target.error);
  if (target.exists) return Fail(ERROR_ALREADY_EXISTS);
  const std::string path = target.host.string();
  const mode_t mode = winsim::files::ModeForSecurity(DescriptorOf(lpSecurityAttributes), true,
                                                     winsim::files::InheritedMode(path, true));
  if (::mkdir(path.c_str(), mode) != 0) return Fail(ErrorFromErrno(errno, path));
  ::chmod(path.c_str(), mode);  // mkdir's mode passes through the umask
  return TRUE;
}

WINSIM_API HANDLE WINAPI CreateFileW(LPCWSTR lpFileName, DWORD dwDesiredAccess, DWORD dwShareMode,
                                     LPSECURITY_ATTRIBUTES lpSecurityAttributes,
                                     DWORD dwCreationDisposition, DWORD dwFlagsAndAttributes,
                                     HANDLE hTemplateFile) {
  (void)hTemplateFile;
  if (lpFileName == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  const paths::Resolved target = paths::Resolve(lpFileName);
  if (target.error != 0) {
    SetLastError(target.error);
    return INVALID_HANDLE_VALUE;
  }
  const std::string path = target.host.string();
  const bool can_read = (dwDesiredAccess & kReadRights) != 0;
  const bool can_write = (dwDesiredAccess & kWriteRights) != 0;
  int flags = can_write ? (can_read ? O_RDWR : O_WRONLY) : O_RDONLY;
  switch (dwCreationDisposition) {
    case CREATE_NEW:
      flags |= O_CREAT | O_EXCL;
      break;
    case CREATE_ALWAYS:
      flags |= O_CREAT | O_TRUNC;
      break;
    case OPEN_EXISTING:
      break;
    case OPEN_ALWAYS:
      flags |= O_CREAT;
      break;
    case TRUNCATE_EXISTING:
      if (!can_write) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
      }
      flags |= O_TRUNC;
      break;
    default:
      SetLastError(ERROR_INVALID_PARAMETER);
      return INVALID_HANDLE_VALUE;
  }
  bool link_itself = false;
  if ((dwFlagsAndAttributes & FILE_FLAG_OPEN_REPARSE_POINT) != 0) {
    struct stat info {};
    link_itself = ::lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
  }
  if (link_itself) {
    // The link itself, not what it points at: its data cannot be read or written here.
    if ((flags & (O_CREAT | O_EXCL)) == (O_CREAT | O_EXCL)) {
      SetLastError(ERROR_FILE_EXISTS);
      return INVALID_HANDLE_VALUE;
    }
    flags = O_PATH | O_NOFOLLOW;
  }

  const mode_t mode = winsim::files::ModeForSecurity(DescriptorOf(lpSecurityAttributes), false,
                                                     winsim::files::InheritedMode(path, false));
  // An open that the file's other opens do not admit must leave the file untouched: truncate only
  // once it has joined them.
  const bool truncate = (flags & O_TRUNC) != 0;
  bool created = false;
  const int fd = OpenFile(path, flags & ~O_TRUNC, mode, &created);
  if (fd < 0) {
    const int error = errno;
    SetLastError(error == EEXIST ? ERROR_FILE_EXISTS : ErrorFromErrno(error, path));
    return INVALID_HANDLE_VALUE;
  }
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    const int error = errno;
    ::close(fd);
    SetLastError(ErrorFromErrno(error, path));
    return INVALID_HANDLE_VALUE;
  }
  if (!link_itself && S_ISDIR(info.st_mode) &&
      (dwFlagsAndAttributes & FILE_FLAG_BACKUP_SEMANTICS) == 0) {
    ::close(fd);  // folders open only with backup semantics
    SetLastError(ERROR_ACCESS_DENIED);
    return INVALID_HANDLE_VALUE;
  }
  const DWORD kinds = SharedKinds(dwDesiredAccess);
  const DWORD share = dwShareMode & kShareAll;
  std::uint64_t open_id = 0;
  {
    std::lock_guard lock(Shares().mutex());
    if (!Shares().Admits(KeyOf(info), kinds, share)) {
      ::close(fd);
      SetLastError(ERROR_SHARING_VIOLATION);
      return INVALID_HANDLE_VALUE;
    }
    if (kinds != 0) open_id = Shares().Add(KeyOf(info), kinds, share);
  }
  auto file = std::make_shared<FileObject>(fd, can_read && !link_itself, can_write && !link_itself,
                                           KeyOf(info), open_id);
  if (truncate && !created && ::ftruncate(fd, 0) != 0) {
    SetLastError(ErrorFromErrno(errno, path));
    return INVALID_HANDLE_VALUE;
  }
  HANDLE handle = winsim::RegisterKernelObject(std::move(file));
  // CREATE_ALWAYS and OPEN_ALWAYS say that the file was already there.
  const bool says_existed =
      dwCreationDisposition == CREATE_ALWAYS || dwCreationDisposition == OPEN_ALWAYS;
  SetLastError(says_existed && !created ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
  return handle;
}

WINSIM_API BOOL WINAPI WriteFile(HANDLE hFile, LPCVOID lpBuffer, DWORD nNumberOfBytesToWrite,
                                 LPDWORD lpNumberOfBytesWritten, LPOVERLAPPED lpOverlapped) {
  auto file = LookupFile(hFile);
  if (!file) return Fail(ERROR_INVALID_HANDLE);
  if (lpNumberOfBytesWritten == nullptr && lpOverlapped == nullptr)
    return Fail(ERROR_INVALID_PARAMETER);
  if (lpNumberOfBytesWritten != nullptr) *lpNumberOfBytesWritten = 0;
  if (!file->can_write()) return Fail(ERROR_ACCESS_DENIED);
  if (lpBuffer == nullptr && nNumberOfBytesToWrite != 0) return Fail(ERROR_INVALID_PARAMETER);
  const auto* bytes = static_cast<const char*>(lpBuffer);
  off_t offset = lpOverlapped == nullptr
                     ? -1
                     : static_cast<off_t>(static_cast<ULONGLONG>(lpOverlapped->OffsetHigh) << 32 |
                                          lpOverlapped->Offset);
  DWORD done = 0;
  while (done < nNumberOfBytesToWrite) {
    const std::size_t left = nNumberOfBytesToWrite - done;
    const ssize_t n = offset < 0 ? ::write(file->fd(), bytes + done, left)
                                 : ::pwrite(file->fd(), bytes + done, left, offset + done);
    if (n < 0) {
      if (errno == EINTR) continue;
      const int error = errno;
      if (lpNumberOfBytesWritten != nullptr) *lpNumberOfBytesWritten = done;
      return Fail(ErrorFromErrno(error, std::string()));
    }
    done += static_cast<DWORD>(n);
  }
  if (lpNumberOfBytesWritten != nullptr) *lpNumberOfBytesWritten = done;
  return TRUE;
}

WINSIM_API BOOL WINAPI ReadFile(HANDLE hFile, LPVOID lpBuffer, DWORD nNumberOfBytesToRead,
                                LPDWORD lpNumberOfBytesRead, LPOVERLAPPED lpOverlapped) {
  auto file = LookupFile(hFile);
  if (!file) return Fail(ERROR_INVALID_HANDLE);
  if (lpNumberOfBytesRead == nullptr && lpOverlapped == nullptr)
    return Fail(ERROR_INVALID_PARAMETER);
  if (lpNumberOfBytesRead != nullptr) *lpNumberOfBytesRead = 0;
  if (!file->can_read()) return Fail(ERROR_ACCESS_DENIED);
  if (lpBuffer == nullptr && nNumberOfBytesToRead != 0) return Fail(ERROR_INVALID_PARAMETER);
  ssize_t n;
  do {
    n = lpOverlapped == nullptr
            ? ::read(file->fd(), lpBuffer, nNumberOfBytesToRead)
            : ::pread(file->fd(), lpBuffer, nNumberOfBytesToRead,
                      static_cast<off_t>(static_cast<ULONGLONG>(lpOverlapped->OffsetHigh) << 32 |
                                         lpOverlapped->Offset));
  } while (n < 0 && errno == EINTR);
  if (n < 0) return Fail(ErrorFromErrno(errno, std::string()));
  // A synchronous read at the end of the file succeeds with no bytes.
  if (lpNumberOfBytesRead != nullptr) *lpNumberOfBytesRead = static_cast<DWORD>(n);
  return TRUE;
}

WINSIM_API BOOL WINAPI FlushFileBuffers(HANDLE hFile) {
  auto file = LookupFile(hFile);
  if (!file) return Fail(ERROR_INVALID_HANDLE);
  if (!file->can_write()) return Fail(ERROR_ACCESS_DENIED);
  if (::fsync(file->fd()) != 0) return Fail(ErrorFromErrno(errno, std::string()));
  return TRUE;
}

WINSIM_API BOOL WINAPI MoveFileExW(LPCWSTR lpExistingFileName, LPCWSTR lpNewFileName,
                                   DWORD dwFlags) {
  // Copies across volumes and moves at the next restart are not modelled. Sharing and the
  // replace rules follow what MoveFileExW documents for files open in this process.
  constexpr DWORD kKnown = MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH;
  if (lpExistingFileName == nullptr || lpNewFileName == nullptr || (dwFlags & ~kKnown) != 0)
    return Fail(ERROR_INVALID_PARAMETER);
  DWORD error = 0;
  const std::optional<std::string> found = ExistingHostPath(lpExistingFileName, &error);
  if (!found) return Fail(error);
  const std::string& from = *found;
  const paths::Resolved target = paths::Resolve(lpNewFileName);
  if (target.error != 0) return Fail(target.error);
  std::string to = target.host.string();
  struct stat source {};
  if (::lstat(from.c_str(), &source) != 0) return Fail(ErrorFromErrno(errno, from));
  if (target.exists && to == from) {
    // The file's own name: the move changes at most its letter case.
    paths::WindowsPath named;
    if (paths::Parse(lpNewFileName, &named) != 0 || named.parts.empty()) return TRUE;
    to = (target.host.parent_path() / paths::HostName(named.parts.back())).string();
    if (to != from && ::rename(from.c_str(), to.c_str()) != 0)
      return Fail(ErrorFromErrno(errno, to));
    return TRUE;
  }
  // No open of this process may come or go between the checks and the rename.
  std::lock_guard lock(Shares().mutex());
  // The move opens the source for delete: every open of it must share delete access.
  if (!Shares().AllShareDelete(KeyOf(source))) return Fail(ERROR_SHARING_VIOLATION);
  if ((dwFlags & MOVEFILE_REPLACE_EXISTING) != 0) {
    struct stat target {};
    if (::lstat(to.c_str(), &target) == 0) {
      // A folder is never replaced, not even by a folder; nor is a read-only file.
      if (S_ISDIR(target.st_mode) || (S_ISREG(target.st_mode) && (target.st_mode & S_IWUSR) == 0))
        return Fail(ERROR_ACCESS_DENIED);
      // Replacing opens the target for delete, which its opens must share; even then a file
      // that is open cannot be superseded.
      if (!Shares().AllShareDelete(KeyOf(target))) return Fail(ERROR_SHARING_VIOLATION);
      if (Shares().AnyOpen(KeyOf(target))) return Fail(ERROR_ACCESS_DENIED);
    }
    if (::rename(from.c_str(), to.c_str()) != 0) return Fail(ErrorFromErrno(errno, to));
  } else if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) != 0) {
    return Fail(ErrorFromErrno(errno, to));  // EEXIST: ERROR_ALREADY_EXISTS, as Windows says
  }
  if ((dwFlags & MOVEFILE_WRITE_THROUGH) != 0) {
    // The rename is on disk once the folder that holds the new name is.
    const std::size_t cut = to.find_last_of('/');
    const std::string folder = cut == std::string::npos ? "." : cut == 0 ? "/" : to.substr(0, cut);
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
      ::fsync(fd);
      ::close(fd);
    }
  }
  return TRUE;
}

WINSIM_API BOOL WINAPI DeleteFileW(LPCWSTR lpFileName) {
  DWORD error = 0;
  const std::optional<std::string> found = ExistingHostPath(lpFileName, &error);
  if (!found) return Fail(error);
  const std::string& path = *found;
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return Fail(ErrorFromErrno(errno, path));
  if (S_ISDIR(info.st_mode)) return Fail(ERROR_ACCESS_DENIED);
  if (::unlink(path.c_str()) != 0) return Fail(ErrorFromErrno(errno, path));
  return TRUE;
}

WINSIM_API DWORD WINAPI GetFileAttributesW(LPCWSTR lpFileName) {
  DWORD error = 0;
  const std::optional<std::string> found = ExistingHostPath(lpFileName, &error);
  if (!found) {
    SetLastError(error);
    return INVALID_FILE_ATTRIBUTES;
  }
  struct stat info {};
  if (::lstat(found->c_str(), &info) != 0) {
    SetLastError(ErrorFromErrno(errno, *found));
    return INVALID_FILE_ATTRIBUTES;
  }
  SetLastError(ERROR_SUCCESS);
  return winsim::files::AttributesOf(*found, info);
}

WINSIM_API BOOL WINAPI GetFileSizeEx(HANDLE hFile, PLARGE_INTEGER lpFileSize) {
  auto file = LookupFile(hFile);
  if (!file) return Fail(ERROR_INVALID_HANDLE);
  if (lpFileSize == nullptr) return Fail(ERROR_INVALID_PARAMETER);
  struct stat info {};
  if (::fstat(file->fd(), &info) != 0) return Fail(ErrorFromErrno(errno, std::string()));
  lpFileSize->QuadPart = S_ISREG(info.st_mode) ? static_cast<LONGLONG>(info.st_size) : 0;
  return TRUE;
}
