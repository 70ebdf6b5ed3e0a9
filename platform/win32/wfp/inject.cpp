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
  int skip = 0;  // calls that pass before the result applies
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

void InjectResultAfter(const std::string& function, std::uint32_t result, int skip) {
  std::lock_guard lock(Mutex());
  Table()[function] = {result, 1, skip < 0 ? 0 : skip};
}

bool InjectionArmed(const std::string& function) {
  std::lock_guard lock(Mutex());
  return Table().count(function) != 0;
}

void ClearInjectedResults() {
  std::lock_guard lock(Mutex());
  Table().clear();
}

std::optional<std::uint32_t> TakeInjectedResult(const char* function) {
  std::lock_guard lock(Mutex());
  auto it = Table().find(function);
  if (it == Table().end()) return std::nullopt;
  if (it->second.skip > 0) {
    --it->second.skip;
    return std::nullopt;
  }
  const std::uint32_t result = it->second.result;
  if (--it->second.remaining <= 0) Table().erase(it);
  return result;
}

}  // namespace winsim::wfp
