// xel_windows_traymgr_plugin loaded and registered as the application does it.
#include <gtest/gtest.h>

#include "platform_version_cases.h"
#include "plugin_testing.h"
#include "winsim/testing/fresh_machine.h"

namespace {

class XelWindowsTraymgrPluginTest : public winsim::testing::MachineTest {
 protected:
  void SetUp() override {
    register_ =
        plugin_testing::LoadPlugin(plugin_testing::BinDir() / "xel_windows_traymgr_plugin.dll",
                                   "XelWindowsTraymgrPluginCApiRegisterWithRegistrar");
    ASSERT_NE(register_, nullptr);
    register_(engine_.registrar("XelWindowsTraymgrPluginCApi"));
  }

  plugin_testing::RegisterFunction register_ = nullptr;
  plugin_testing::EngineWithView engine_;
};

TEST_F(XelWindowsTraymgrPluginTest, PlatformVersionFollowsTheSystem) {
  plugin_testing::ExpectPlatformVersions(engine_, "xel_windows_traymgr");
}

// The channel's other methods come later; until then they are not implemented.
TEST_F(XelWindowsTraymgrPluginTest, EveryOtherNameIsNotImplemented) {
  plugin_testing::ExpectNotImplemented(
      engine_, "xel_windows_traymgr",
      {"addTrayIcon", "delTrayIcon", "createTrayMenuWindow", "destroyTrayMenuWindow",
       "showTrayMenuWindow", "hideTrayMenuWindow", "setTrayMenuWindowPos",
       "getWebViewUserDataDirPath"});
}

TEST_F(XelWindowsTraymgrPluginTest, ASecondRegistrationServesItsOwnEngine) {
  plugin_testing::EngineWithView second;
  register_(second.registrar("XelWindowsTraymgrPluginCApi"));
  EXPECT_EQ(second.Call("xel_windows_traymgr", "getPlatformVersion"),
            plugin_testing::SuccessReply(flutter::EncodableValue("Windows 10+")));
  EXPECT_EQ(engine_.Call("xel_windows_traymgr", "getPlatformVersion"),
            plugin_testing::SuccessReply(flutter::EncodableValue("Windows 10+")));
}

}  // namespace
