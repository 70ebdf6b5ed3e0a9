// Tasks for the platform thread, queued by other threads. The window message that follows each
// task only wakes the platform thread up.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <utility>
#include <vector>

namespace plugin_host {

class PlatformTasks {
 public:
  // Queues a task and answers its ticket, for Withdraw.
  std::uint64_t Push(std::function<void()> task) {
    std::lock_guard lock(mutex_);
    tasks_.emplace_back(++last_ticket_, std::move(task));
    return last_ticket_;
  }
  // Takes back a task whose wake-up could not be posted; false when it was taken already.
  bool Withdraw(std::uint64_t ticket) {
    std::lock_guard lock(mutex_);
    for (auto it = tasks_.begin(); it != tasks_.end(); ++it) {
      if (it->first == ticket) {
        tasks_.erase(it);
        return true;
      }
    }
    return false;
  }
  // Every queued task, oldest first; the queue is empty afterwards.
  std::vector<std::function<void()>> TakeAll() {
    std::deque<std::pair<std::uint64_t, std::function<void()>>> taken;
    {
      std::lock_guard lock(mutex_);
      taken.swap(tasks_);
    }
    std::vector<std::function<void()>> tasks;
    tasks.reserve(taken.size());
    for (auto& entry : taken) tasks.push_back(std::move(entry.second));
    return tasks;
  }

 private:
  std::mutex mutex_;
  std::deque<std::pair<std::uint64_t, std::function<void()>>> tasks_;
  std::uint64_t last_ticket_ = 0;
};

}  // namespace plugin_host
