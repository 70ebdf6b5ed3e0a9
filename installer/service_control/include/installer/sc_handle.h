// Owner of a service control manager or service handle (SC_HANDLE).
#pragma once

#include <utility>

#include "win/svc.h"

namespace installer {

class ScHandle {
 public:
  ScHandle() = default;
  explicit ScHandle(SC_HANDLE handle) : handle_(handle) {}
  ~ScHandle() { Reset(); }
  ScHandle(ScHandle&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
  ScHandle& operator=(ScHandle&& other) noexcept {
    if (this != &other) {
      Reset();
      handle_ = std::exchange(other.handle_, nullptr);
    }
    return *this;
  }
  ScHandle(const ScHandle&) = delete;
  ScHandle& operator=(const ScHandle&) = delete;

  SC_HANDLE get() const { return handle_; }
  explicit operator bool() const { return handle_ != nullptr; }

  void Reset() {
    if (handle_ != nullptr) {
      CloseServiceHandle(handle_);
      handle_ = nullptr;
    }
  }

 private:
  SC_HANDLE handle_ = nullptr;
};

}  // namespace installer
