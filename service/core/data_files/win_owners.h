// Owners of the Win32 resources this library opens or is handed.
#pragma once

#include <utility>

#include "win/aclapi.h"  // LocalFree
#include "win/windows.h"

namespace common::file {

// A kernel handle (file, token), closed with CloseHandle.
class UniqueHandle {
 public:
  UniqueHandle() = default;
  explicit UniqueHandle(HANDLE handle) : handle_(handle) {}
  ~UniqueHandle() { Close(); }
  UniqueHandle(UniqueHandle&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
  UniqueHandle& operator=(UniqueHandle&& other) noexcept {
    if (this != &other) {
      Close();
      handle_ = std::exchange(other.handle_, nullptr);
    }
    return *this;
  }
  UniqueHandle(const UniqueHandle&) = delete;
  UniqueHandle& operator=(const UniqueHandle&) = delete;

  HANDLE get() const { return handle_; }
  bool valid() const { return handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE; }
  // Closes now and tells whether the close succeeded (a failed close may lose written data).
  bool Close() {
    if (!valid()) return true;
    return ::CloseHandle(std::exchange(handle_, nullptr)) != FALSE;
  }

 private:
  HANDLE handle_ = nullptr;
};

// Memory the system handed out with LocalAlloc (security descriptors).
class LocalMemory {
 public:
  LocalMemory() = default;
  explicit LocalMemory(void* memory) : memory_(memory) {}
  ~LocalMemory() {
    if (memory_ != nullptr) ::LocalFree(memory_);
  }
  LocalMemory(const LocalMemory&) = delete;
  LocalMemory& operator=(const LocalMemory&) = delete;

  void* get() const { return memory_; }
  void** receive() { return &memory_; }

 private:
  void* memory_ = nullptr;
};

}  // namespace common::file
