// One engine run: what a stop, the engine thread and the exit step share about it.
#pragma once

#include <mutex>

#include "win/windows.h"

namespace Tamrel::vpn::Leaf {

// Owner of one event handle.
class EventHandle {
 public:
  explicit EventHandle(HANDLE handle = nullptr) : handle_(handle) {}
  ~EventHandle() {
    if (handle_ != nullptr) CloseHandle(handle_);
  }
  EventHandle(EventHandle&& other) noexcept : handle_(other.handle_) { other.handle_ = nullptr; }
  EventHandle& operator=(EventHandle&&) = delete;
  EventHandle(const EventHandle&) = delete;
  EventHandle& operator=(const EventHandle&) = delete;

  HANDLE get() const { return handle_; }

 private:
  HANDLE handle_;
};

// Made under ConnectionMutex by LeafStart, before the engine thread exists, so a stop always
// waits for the run it means.
class LeafRun {
 public:
  // Both events manual-reset: once set they stay set for every later stop.
  LeafRun(EventHandle ended, EventHandle done);

  // Set once leaf_run has returned and ConnectionState was released.
  HANDLE ended() const { return ended_.get(); }
  // Set when the engine thread touches nothing of the service any more.
  HANDLE done() const { return done_.get(); }

  // Engine thread, after leaf_run returned: clears ConnectionState (2 -> 0) unless a failed
  // stop took that over, and sets `ended`. False when the exit step gave up on the thread,
  // which must then touch nothing else.
  bool FinishEngine();
  // True once FinishEngine ran. Whoever saw the state this run cleared sees it true.
  bool Ended();
  // Engine thread, at its very end.
  void SetDone();
  // A stop whose wait failed: StopVpn clears the state itself, so the thread must not clear it
  // later, when another tunnel may own it.
  void GiveUpState();
  // Exit step: the thread did not end in time.
  void Abandon();

 private:
  std::mutex mutex_;
  bool owns_state_ = true;
  bool ended_flag_ = false;
  bool abandoned_ = false;
  EventHandle ended_;
  EventHandle done_;
};

}  // namespace Tamrel::vpn::Leaf
