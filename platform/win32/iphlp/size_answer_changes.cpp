// Changes that tests arm to run between a program's size query and its read of a table.
#include <map>
#include <mutex>
#include <string>
#include <utility>

#include "winsim/network.h"

namespace winsim::network {
namespace {

struct Armed {
  std::mutex mutex;
  std::map<std::string, std::function<void()>> changes;
};

Armed& armed() {
  static Armed a;
  return a;
}

}  // namespace

void ChangeAfterSizeAnswer(const std::string& function, std::function<void()> change) {
  std::lock_guard<std::mutex> lock(armed().mutex);
  armed().changes[function] = std::move(change);
}

void ClearSizeAnswerChanges() {
  std::lock_guard<std::mutex> lock(armed().mutex);
  armed().changes.clear();
}

void RunChangeAfterSizeAnswer(const char* function) {
  std::function<void()> change;
  {
    std::lock_guard<std::mutex> lock(armed().mutex);
    const auto it = armed().changes.find(function);
    if (it == armed().changes.end()) return;
    change = std::move(it->second);
    armed().changes.erase(it);
  }
  // Outside the lock: the change reaches the network document and may arm the next change.
  if (change) change();
}

}  // namespace winsim::network
