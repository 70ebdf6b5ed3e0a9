#include "ping/ping_threads.h"

namespace vpn::ping {

PingThreads& PingThreads::Instance() {
  static PingThreads* const threads = new PingThreads;
  return *threads;
}

PingThreads::Ticket& PingThreads::Ticket::operator=(Ticket&& other) noexcept {
  if (this != &other) {
    Release();
    owner_ = other.owner_;
    other.owner_ = nullptr;
  }
  return *this;
}

void PingThreads::Ticket::Release() {
  if (owner_ == nullptr) return;
  PingThreads* const owner = owner_;
  owner_ = nullptr;
  owner->Leave();
}

PingThreads::Ticket PingThreads::Enter() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (stopping_) return Ticket();
  ++running_;
  return Ticket(this);
}

bool PingThreads::Stopping() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return stopping_;
}

bool PingThreads::StopAndWait(std::chrono::milliseconds bound) {
  std::unique_lock<std::mutex> lock(mutex_);
  stopping_ = true;
  return idle_.wait_for(lock, bound, [this] { return running_ == 0; });
}

int PingThreads::Running() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return running_;
}

void PingThreads::Leave() {
  std::lock_guard<std::mutex> lock(mutex_);
  --running_;
  // Under the lock: a stop that sees the count reach 0 may end the process right after.
  idle_.notify_all();
}

}  // namespace vpn::ping
