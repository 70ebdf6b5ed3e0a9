// A process named so that a recycled pid is never mistaken for the original process.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace winsim::scm {

struct ProcessId {
  int pid = 0;
  std::uint64_t start = 0;  // start time in clock ticks since boot (/proc/<pid>/stat)
};

// 0 when the process is gone.
std::uint64_t ProcessStartTime(int pid);
ProcessId SelfProcess();
// A zombie counts as gone: it will never run again.
bool IsAlive(const ProcessId& process);
std::string ProcessKey(const ProcessId& process);  // "pid:start"
std::optional<ProcessId> ParseProcessKey(const std::string& key);

}  // namespace winsim::scm
