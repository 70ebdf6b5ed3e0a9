#include "writer_lock.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <system_error>
#include <thread>

#include "winsim/machine.h"

namespace winsim::wfp {
namespace {

namespace fs = std::filesystem;

// Opening the lock file is most of a writer's cost: one unlocked descriptor is kept for the next
// writer. A forked child drops its parent's (locking it would share the parent's lock), and one
// whose file was removed with its folder is no lock at all.
struct Spare {
  std::mutex mutex;
  int fd = -1;
  fs::path path;
};

Spare& TheSpare() {
  static Spare* spare = [] {
    ::pthread_atfork([] { TheSpare().mutex.lock(); }, [] { TheSpare().mutex.unlock(); },
                     [] {
                       Spare& self = TheSpare();
                       if (self.fd >= 0) ::close(self.fd);
                       self.fd = -1;
                       self.mutex.unlock();
                     });
    return new Spare;
  }();
  return *spare;
}

int OpenLockFile(const fs::path& path) {
  Spare& spare = TheSpare();
  {
    std::lock_guard lock(spare.mutex);
    const int fd = spare.fd;
    spare.fd = -1;
    struct stat st {};
    if (fd >= 0 && spare.path == path && ::fstat(fd, &st) == 0 && st.st_nlink > 0) return fd;
    if (fd >= 0) ::close(fd);
  }
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0 && errno == ENOENT) {
    fs::create_directories(path.parent_path());
    fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  }
  if (fd < 0) throw std::system_error(errno, std::generic_category(), "open wfp.txn.lock");
  return fd;
}

// Keeps an unlocked descriptor for the next writer, or closes it.
void PutBack(const fs::path& path, int fd) {
  Spare& spare = TheSpare();
  std::lock_guard lock(spare.mutex);
  if (spare.fd < 0) {
    spare.fd = fd;
    spare.path = path;
    return;
  }
  ::close(fd);
}

}  // namespace

std::unique_ptr<WriterLock> WriterLock::Acquire(std::uint32_t timeout_ms) {
  fs::path path = StateDir() / "wfp.txn.lock";
  const int fd = OpenLockFile(path);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
      return std::unique_ptr<WriterLock>(new WriterLock(fd, std::move(path)));
    }
    if (errno != EWOULDBLOCK && errno != EINTR) {
      const int error = errno;
      ::close(fd);
      throw std::system_error(error, std::generic_category(), "flock wfp.txn.lock");
    }
    if (timeout_ms != 0xFFFFFFFFu && std::chrono::steady_clock::now() >= deadline) {
      PutBack(path, fd);
      return nullptr;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

WriterLock::~WriterLock() {
  if (fd_ < 0) return;
  if (::flock(fd_, LOCK_UN) == 0) {
    PutBack(path_, fd_);
  } else {
    ::close(fd_);  // closing releases it as well
  }
}

void WriterLock::LeaveToParent() {
  ::close(fd_);
  fd_ = -1;
}

}  // namespace winsim::wfp
