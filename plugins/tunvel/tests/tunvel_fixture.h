// tunvel_plugin as the application runs it: a copy of the library beside its bridge and a
// config\config.json with ports of the process's own, loaded once per process (its entry point
// sets up the log and the bridge callbacks), on a machine of the process's own, with a fake
// VpnService behind the bridge. Each test registers the plugin with a new engine.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "bridge_testing.h"
#include "plugin_testing.h"

namespace tunvel_test {

class TunvelProcess {
 public:
  static TunvelProcess& Get();

  plugin_testing::RegisterFunction register_plugin = nullptr;
  std::filesystem::path folder;  // the application's: the plugin, its bridge, config\config.json
  int service_port = 0;
  int ui_port = 0;
  std::filesystem::path log_file;
  orvane_srv::testing::FakeVpnService* service = nullptr;

 private:
  TunvelProcess();
};

class TunvelTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // The log's lines written since the test began.
  std::string NewLog() const;
  // Waits, bounded generously, for a condition another thread brings about.
  static bool Eventually(const std::function<bool()>& condition);

  TunvelProcess& process_ = TunvelProcess::Get();
  plugin_testing::EngineWithView engine_;
  std::uintmax_t log_start_ = 0;
};

}  // namespace tunvel_test
