// The engine's one-writer-at-a-time rule across processes: an exclusive lock on a file under
// the machine root, so a process that dies releases it with its descriptors.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <utility>

namespace winsim::wfp {

class WriterLock {
 public:
  // Waits up to timeout_ms (0xFFFFFFFF: no limit); null when the wait ran out.
  static std::unique_ptr<WriterLock> Acquire(std::uint32_t timeout_ms);
  ~WriterLock();
  WriterLock(const WriterLock&) = delete;
  WriterLock& operator=(const WriterLock&) = delete;

  // In a forked child: the lock is the parent's. Closes this copy without unlocking it.
  void LeaveToParent();

 private:
  WriterLock(int fd, std::filesystem::path path) : fd_(fd), path_(std::move(path)) {}
  int fd_;
  std::filesystem::path path_;
};

}  // namespace winsim::wfp
