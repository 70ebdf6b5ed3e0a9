#include "winsim/locked_document.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string_view>
#include <system_error>

#include "winsim/machine.h"

#ifndef RENAME_EXCHANGE
#define RENAME_EXCHANGE (1 << 1)
#endif

namespace winsim {
namespace fs = std::filesystem;
namespace {

[[noreturn]] void Throw(const char* what, const fs::path& path) {
  const int error = errno;
  throw std::system_error(error, std::generic_category(), std::string(what) + " " + path.string());
}

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  // Closes now, so a late write error is seen; false with errno set on failure.
  bool Close() {
    const int fd = fd_;
    fd_ = -1;
    return ::close(fd) == 0;
  }

 private:
  int fd_;
};

// The whole file, or "" when it cannot be read. Writers hold the lock, so its size is stable.
std::string ReadAll(const fs::path& path) {
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return {};
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) return {};
  std::string text(static_cast<std::size_t>(info.st_size), '\0');
  std::size_t have = 0;
  while (have < text.size()) {
    const ssize_t n =
        ::pread(fd.get(), text.data() + have, text.size() - have, static_cast<off_t>(have));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return {};
    if (n == 0) break;
    have += static_cast<std::size_t>(n);
  }
  text.resize(have);
  return text;
}

void WriteAll(int fd, std::string_view text, const fs::path& path) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n =
        ::pwrite(fd, text.data() + done, text.size() - done, static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = EIO;
      Throw("cannot write", path);
    }
    done += static_cast<std::size_t>(n);
  }
  while (::ftruncate(fd, static_cast<off_t>(text.size())) != 0) {
    if (errno != EINTR) Throw("cannot truncate", path);
  }
}

}  // namespace

LockedDocument::LockedDocument(const std::string& name) : path_(StateDir() / (name + ".json")) {
  const fs::path lock_path = fs::path(path_).concat(".lock");
  lock_fd_ = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (lock_fd_ < 0 && errno == ENOENT) {
    fs::create_directories(path_.parent_path());
    lock_fd_ = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  }
  if (lock_fd_ < 0) throw std::system_error(errno, std::generic_category(), "open lock");
  while (::flock(lock_fd_, LOCK_EX) != 0) {
    if (errno != EINTR) {
      ::close(lock_fd_);
      throw std::system_error(errno, std::generic_category(), "flock");
    }
  }
  const std::string text = ReadAll(path_);
  data_ = text.empty() ? nlohmann::json::object() : nlohmann::json::parse(text, nullptr, false);
  if (data_.is_discarded() || !data_.is_object()) data_ = nlohmann::json::object();
}

LockedDocument::~LockedDocument() {
  if (lock_fd_ >= 0) ::close(lock_fd_);  // closing releases the lock
}

void LockedDocument::Save() {
  // Write the whole text beside the document and swap the two, so a process that dies mid-write
  // never leaves half a document. Swapping rather than renaming over keeps the replaced file as
  // the next companion: freeing a file can cost a synchronous block discard.
  const fs::path tmp = fs::path(path_).concat(".tmp");
  {
    Fd out(::open(tmp.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666));
    if (out.get() < 0) Throw("cannot write", tmp);
    WriteAll(out.get(), data_.dump(1), tmp);
    if (!out.Close()) Throw("cannot write", tmp);
  }
  if (::syscall(SYS_renameat2, AT_FDCWD, tmp.c_str(), AT_FDCWD, path_.c_str(), RENAME_EXCHANGE) ==
      0)
    return;
  // No document yet, or a filesystem without exchange: rename over, as a first save does.
  if (::rename(tmp.c_str(), path_.c_str()) != 0) Throw("cannot replace", path_);
}

}  // namespace winsim
