#include "inject.h"

#include <map>
#include <mutex>
#include <string>

#include "winsim/wfp_hooks.h"

namespace winsim::wfp {
namespace {

struct Armed {
  std::uint32_t result = 0;
  int remaining = 0;
};

std::mutex& Mutex() {
  static std::mutex m;
  return m;
}
std::map<std::string, Armed>& Table() {
  static std::map<std::string, Armed> t;
  return t;
}

}  // namespace

void InjectResult(const std::string& function, std::uint32_t result, int count) {
  std::lock_guard lock(Mutex());
  if (count <= 0) {
    Table().erase(function);
  } else {
    Table()[function] = {result, count};
  }
}

void ClearInjectedResults() {
  std::lock_guard lock(Mutex());
  Table().clear();
}

std::optional<std::uint32_t> TakeInjectedResult(const char* function) {
  std::lock_guard lock(Mutex());
  auto it = Table().find(function);
  if (it == Table().end()) return std::nullopt;
  const std::uint32_t result = it->second.result;
  if (--it->second.remaining <= 0) Table().erase(it);
  return result;
}

}  // namespace winsim::wfp
