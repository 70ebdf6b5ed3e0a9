#include "writer_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <system_error>
#include <thread>

#include "winsim/machine.h"

namespace winsim::wfp {

std::unique_ptr<WriterLock> WriterLock::Acquire(std::uint32_t timeout_ms) {
  const std::filesystem::path path = StateDir() / "wfp.txn.lock";
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0 && errno == ENOENT) {
    std::filesystem::create_directories(path.parent_path());
    fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  }
  if (fd < 0) throw std::system_error(errno, std::generic_category(), "open wfp.txn.lock");
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return std::unique_ptr<WriterLock>(new WriterLock(fd));
    if (errno != EWOULDBLOCK && errno != EINTR) {
      ::close(fd);
      throw std::system_error(errno, std::generic_category(), "flock wfp.txn.lock");
    }
    if (timeout_ms != 0xFFFFFFFFu && std::chrono::steady_clock::now() >= deadline) {
      ::close(fd);
      return nullptr;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

// Closing releases the lock; a forked child closing its inherited copy leaves the parent's.
WriterLock::~WriterLock() { ::close(fd_); }

}  // namespace winsim::wfp
