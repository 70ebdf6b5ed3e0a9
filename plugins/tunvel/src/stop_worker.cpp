#include "stop_worker.h"

#include <plog/Log.h>

#include <condition_variable>
#include <mutex>

#include "orvane_srv/orvane_srv_dll.h"

namespace vpn {
namespace {

// Counts the workers that run.
class RunningWorkers {
 public:
  bool WaitIdle(std::chrono::milliseconds bound) {
    std::unique_lock lock(mutex_);
    return idle_.wait_for(lock, bound, [this] { return count_ == 0; });
  }
  void Enter() {
    std::lock_guard lock(mutex_);
    ++count_;
  }
  void Leave() {
    std::lock_guard lock(mutex_);
    if (--count_ == 0) idle_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable idle_;
  int count_ = 0;
};

// Never destroyed: a destructor that waited would hang the process's exit, and a worker still
// running at exit must find its counter in place.
RunningWorkers& Workers() {
  static auto* workers = new RunningWorkers;
  return *workers;
}

}  // namespace

void StopVpnWorker() {
  int ec = 0;
  const int ret = StopVpn(&ec);
  PLOGI << "stopVpn ret " << ret << " ec " << ec;
}

bool WaitForStopVpnWorkers(std::chrono::milliseconds bound) { return Workers().WaitIdle(bound); }

bool StartStopVpnWorker() {
  RunningWorkers& workers = Workers();
  workers.Enter();
  const bool started = StartDetachedThread([&workers] {
    StopVpnWorker();
    workers.Leave();
  });
  if (!started) workers.Leave();
  return started;
}

}  // namespace vpn
