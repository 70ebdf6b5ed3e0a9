// One registered callback and the calls of it in progress. Replacing or clearing it waits for
// the calls that began with an earlier callback, so that a library that unregisters its
// callbacks before it is unloaded is never called (nor returned into) afterwards.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <utility>

namespace orvane_srv {

// Calls of any slot's callback running on this thread. A slot changed from inside a callback
// does not wait: the callback, or one that waits for it in turn, would wait for itself.
inline int& CallbacksRunningOnThisThread() {
  thread_local int running = 0;
  return running;
}

template <class Callback>
class CallbackSlot {
 public:
  CallbackSlot() = default;
  CallbackSlot(const CallbackSlot&) = delete;
  CallbackSlot& operator=(const CallbackSlot&) = delete;

  // Stores `callback` (null clears), then waits until no call of an earlier one runs.
  void Set(Callback callback) {
    std::unique_lock lock(mutex_);
    callback_ = callback;
    const std::uint64_t generation = ++generation_;
    if (CallbacksRunningOnThisThread() > 0) return;
    idle_.wait(lock, [&] { return running_.empty() || running_.begin()->first >= generation; });
  }

  // Calls the stored callback with `args`; false when none is stored.
  template <class... Args>
  bool Call(Args&&... args) {
    Callback callback = nullptr;
    std::uint64_t generation = 0;
    {
      std::lock_guard lock(mutex_);
      if (callback_ == nullptr) return false;
      callback = callback_;
      generation = generation_;
      ++running_[generation];
    }
    struct Leave {
      CallbackSlot* slot;
      std::uint64_t generation;
      ~Leave() {
        --CallbacksRunningOnThisThread();
        slot->Leave(generation);
      }
    } leave{this, generation};
    ++CallbacksRunningOnThisThread();
    callback(std::forward<Args>(args)...);
    return true;
  }

 private:
  void Leave(std::uint64_t generation) {
    std::lock_guard lock(mutex_);
    const auto it = running_.find(generation);
    if (--it->second == 0) {
      running_.erase(it);
      idle_.notify_all();
    }
  }

  std::mutex mutex_;
  std::condition_variable idle_;
  Callback callback_ = nullptr;
  std::uint64_t generation_ = 0;
  std::map<std::uint64_t, int> running_;  // calls in progress per generation
};

}  // namespace orvane_srv
