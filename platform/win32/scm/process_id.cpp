#include "process_id.h"

#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <sstream>
#include <string>

namespace winsim::scm {
namespace {

// Fields after the command name, which may itself hold blanks and parentheses.
bool ReadStat(int pid, char* state, std::uint64_t* start) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::size_t close = text.rfind(')');
  if (close == std::string::npos) return false;
  std::istringstream fields(text.substr(close + 1));
  std::string field;
  // Field 3 is the state; field 22 the start time.
  for (int index = 3; index <= 22 && (fields >> field); ++index) {
    if (index == 3) *state = field.empty() ? '?' : field[0];
    if (index == 22) {
      *start = std::stoull(field);
      return true;
    }
  }
  return false;
}

}  // namespace

std::uint64_t ProcessStartTime(int pid) {
  char state = '?';
  std::uint64_t start = 0;
  if (pid <= 0 || !ReadStat(pid, &state, &start)) return 0;
  return start;
}

// Asked at every look at the machine's state: the answer is kept until the process forks.
ProcessId SelfProcess() {
  static std::atomic<unsigned> forks = [] {
    ::pthread_atfork(nullptr, nullptr, [] { ++forks; });
    return 0u;
  }();
  thread_local ProcessId cached;
  thread_local unsigned cached_forks = 0;
  if (cached.pid == 0 || cached_forks != forks.load()) {
    const int pid = static_cast<int>(::getpid());
    cached = {pid, ProcessStartTime(pid)};
    cached_forks = forks.load();
  }
  return cached;
}

bool IsAlive(const ProcessId& process) {
  if (process.pid <= 0) return false;
  // This process is running; any other start time under its pid names a process now gone.
  const ProcessId self = SelfProcess();
  if (process.pid == self.pid) return process.start == self.start;
  char state = '?';
  std::uint64_t start = 0;
  if (!ReadStat(process.pid, &state, &start)) return false;
  if (state == 'Z' || state == 'X' || state == 'x') return false;
  return start == process.start;
}

std::string ProcessKey(const ProcessId& process) {
  return std::to_string(process.pid) + ":" + std::to_string(process.start);
}

std::optional<ProcessId> ParseProcessKey(const std::string& key) {
  const std::size_t colon = key.find(':');
  if (colon == std::string::npos) return std::nullopt;
  try {
    return ProcessId{std::stoi(key.substr(0, colon)), std::stoull(key.substr(colon + 1))};
  } catch (...) {
    return std::nullopt;
  }
}

}  // namespace winsim::scm
