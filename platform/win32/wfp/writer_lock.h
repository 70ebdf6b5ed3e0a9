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

 private:
  WriterLock(int fd, std::filesystem::path path, unsigned forks)
      : fd_(fd), path_(std::move(path)), forks_(forks) {}
  int fd_;
  std::filesystem::path path_;
  unsigned forks_;  // the forks the acquiring process had come through
};

}  // namespace winsim::wfp
