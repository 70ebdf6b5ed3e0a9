// The detached ping threads (ICMP and leaf) of the whole process. Each holds a ticket taken
// before it starts; the service's stop refuses new ones and waits, bounded, for the running
// threads, so that none of them is still logging or calling the user interface while the
// process tears down what they use.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace vpn::ping {

class PingThreads {
 public:
  // Never destroyed: a thread that outlives the stop's wait still finds it.
  static PingThreads& Instance();

  // Held by one ping thread from before its start to its last step. Empty when the process is
  // stopping; releasing an empty ticket does nothing.
  class Ticket {
   public:
    Ticket() = default;
    Ticket(Ticket&& other) noexcept : owner_(other.owner_) { other.owner_ = nullptr; }
    Ticket& operator=(Ticket&& other) noexcept;
    ~Ticket() { Release(); }
    Ticket(const Ticket&) = delete;
    Ticket& operator=(const Ticket&) = delete;

    explicit operator bool() const { return owner_ != nullptr; }
    void Release();

   private:
    friend class PingThreads;
    explicit Ticket(PingThreads* owner) : owner_(owner) {}
    PingThreads* owner_ = nullptr;
  };

  // A ticket for a thread about to start; empty once Stop has been called.
  Ticket Enter();
  // True once the process is stopping: a ping thread sends nothing more and ends soon.
  bool Stopping() const;
  // Refuses further tickets and waits up to `bound` for the held ones. True when none is held.
  bool StopAndWait(std::chrono::milliseconds bound);
  // Threads holding a ticket now.
  int Running() const;

  PingThreads() = default;
  PingThreads(const PingThreads&) = delete;
  PingThreads& operator=(const PingThreads&) = delete;

 private:
  void Leave();

  mutable std::mutex mutex_;
  std::condition_variable idle_;
  int running_ = 0;
  bool stopping_ = false;
};

}  // namespace vpn::ping
