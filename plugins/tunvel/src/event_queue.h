// Event texts on their way from the bridge's threads to the platform thread. The window
// message that follows each text only wakes the platform thread up; the texts never travel in
// the message, which any process on the desktop could post.
#pragma once

#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace vpn {

class EventQueue {
 public:
  // Queues a text and answers its ticket, for Withdraw.
  std::uint64_t Push(std::string text) {
    std::lock_guard lock(mutex_);
    entries_.emplace_back(++last_ticket_, std::move(text));
    return last_ticket_;
  }
  // Takes back a text whose wake-up could not be posted; false when it is gone already.
  bool Withdraw(std::uint64_t ticket) {
    std::lock_guard lock(mutex_);
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
      if (it->first == ticket) {
        entries_.erase(it);
        return true;
      }
    }
    return false;
  }
  // Every queued text, oldest first; the queue is empty afterwards.
  std::vector<std::string> TakeAll() {
    std::deque<std::pair<std::uint64_t, std::string>> taken;
    {
      std::lock_guard lock(mutex_);
      taken.swap(entries_);
    }
    std::vector<std::string> texts;
    texts.reserve(taken.size());
    for (auto& entry : taken) texts.push_back(std::move(entry.second));
    return texts;
  }
  void Clear() { TakeAll(); }

 private:
  std::mutex mutex_;
  std::deque<std::pair<std::uint64_t, std::string>> entries_;
  std::uint64_t last_ticket_ = 0;
};

}  // namespace vpn
