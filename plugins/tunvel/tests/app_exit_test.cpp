// The application ends while a stop worker still waits for the service: the unload waits a
// bounded time and the process's exit does not wait at all.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>

#include "tunvel_fixture.h"
#include "winsim/testing/machine_files.h"

namespace tunvel_test {
namespace {

// Windows paths of the build tree and the test machine's C: are ASCII here.
std::string Narrow(const std::wstring& wide) { return std::string(wide.begin(), wide.end()); }

struct HostRun {
  std::string output;
  int exit_code = -1;
};

HostRun RunHost(const std::string& arguments) {
  const std::string command =
      "'" + (plugin_testing::BinDir() / "plugin_host").string() + "' " + arguments + " 2>&1";
  HostRun run;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return run;
  char buffer[4096];
  std::size_t n = 0;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) run.output.append(buffer, n);
  const int status = pclose(pipe);
  run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

using AppExit = TunvelTest;

TEST_F(AppExit, TheApplicationEndsWhileAStopWorkerStillWaitsForTheService) {
  process_.service->HoldStopVpn(true);
  // Lifts the hold in the end, so that a host that waits for its worker ends too (and fails).
  std::mutex mutex;
  std::condition_variable done;
  bool finished = false;
  std::thread watchdog([&] {
    std::unique_lock lock(mutex);
    done.wait_for(lock, std::chrono::seconds(60), [&] { return finished; });
    process_.service->HoldStopVpn(false);
  });

  const HostRun run = RunHost(
      "--plugin '" + Narrow(winsim::testing::WindowsPathOf(process_.folder / "tunvel_plugin.dll")) +
      "' --data '" + Narrow(winsim::testing::WindowsPathOf(plugin_testing::BinDir() / "data")) +
      "' -c 'call vpn stopVpn'");
  const int held_after_exit = process_.service->held_stops();
  {
    std::lock_guard lock(mutex);
    finished = true;
  }
  done.notify_all();
  watchdog.join();

  EXPECT_EQ(run.exit_code, 0) << run.output;
  EXPECT_NE(run.output.find("vpn.stopVpn -> success 0"), std::string::npos) << run.output;
  // The host was gone while the service still held its worker's stop.
  EXPECT_EQ(held_after_exit, 1);
}

}  // namespace
}  // namespace tunvel_test
