#include "winsim/locked_document.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <system_error>

#include "src/journal_file.h"
#include "winsim/machine.h"

#ifndef RENAME_EXCHANGE
#define RENAME_EXCHANGE (1 << 1)
#endif

namespace winsim {
namespace fs = std::filesystem;
namespace {

// The whole document; a missing or unopenable one reads as empty.
std::string ReadDocument(const fs::path& path) {
  journal::Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return {};
  const std::string what = path.string();
  return journal::ReadRange(fd.get(), 0, journal::SizeOf(fd.get(), what), what);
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
  std::string text;
  try {
    text = ReadDocument(path_);
  } catch (...) {
    ::close(lock_fd_);  // the destructor does not run for a constructor that throws
    throw;
  }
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
    journal::Fd out(::open(tmp.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
    if (out.get() < 0) journal::Fail("open " + tmp.string());
    const std::string text = data_.dump(1);
    journal::WriteAt(out.get(), text, 0, tmp.string());
    if (::ftruncate(out.get(), static_cast<off_t>(text.size())) != 0) {
      journal::Fail("truncate " + tmp.string());
    }
  }
  if (::syscall(SYS_renameat2, AT_FDCWD, tmp.c_str(), AT_FDCWD, path_.c_str(), RENAME_EXCHANGE) ==
      0)
    return;
  // No document yet, or a filesystem without exchange: rename over, as a first save does.
  if (::rename(tmp.c_str(), path_.c_str()) != 0) journal::Fail("rename " + path_.string());
}

}  // namespace winsim
