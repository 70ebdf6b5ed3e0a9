// Runs firewall_probe (from ORVANE_BIN_DIR) as a child process with the same machine root.
#pragma once

#include <sys/types.h>

#include <cstdio>
#include <string>
#include <vector>

namespace firewall_testing {

class ProbeProcess {
 public:
  explicit ProbeProcess(const std::vector<std::string>& args);
  ~ProbeProcess();
  ProbeProcess(const ProbeProcess&) = delete;
  ProbeProcess& operator=(const ProbeProcess&) = delete;

  // The words of the probe's "ready" line, "ready" first; empty when it ended without one.
  const std::vector<std::string>& ready() const { return ready_; }
  // Kills the probe without letting it close anything, and reaps it.
  void Kill();
  // Closes its input so that it ends normally; returns its exit status.
  int Finish();

 private:
  void CloseOutput();

  pid_t pid_ = -1;
  std::FILE* from_child_ = nullptr;
  int to_child_ = -1;
  std::vector<std::string> ready_;
};

}  // namespace firewall_testing
