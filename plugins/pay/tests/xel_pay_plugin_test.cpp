// xel_pay_plugin loaded and registered as the application does it.
#include <gtest/gtest.h>

#include "platform_version_cases.h"
#include "plugin_testing.h"
#include "winsim/testing/fresh_machine.h"

namespace {

class XelPayPluginTest : public winsim::testing::MachineTest {
 protected:
  void SetUp() override {
    register_ = plugin_testing::LoadPlugin(plugin_testing::BinDir() / "xel_pay_plugin.dll",
                                           "XelPayPluginCApiRegisterWithRegistrar");
    ASSERT_NE(register_, nullptr);
    register_(engine_.registrar("XelPayPluginCApi"));
  }

  plugin_testing::RegisterFunction register_ = nullptr;
  plugin_testing::EngineWithView engine_;
};

TEST_F(XelPayPluginTest, PlatformVersionFollowsTheSystem) {
  plugin_testing::ExpectPlatformVersions(engine_, "xel_pay");
}

// The channel's other methods come later; until then they are not implemented.
TEST_F(XelPayPluginTest, EveryOtherNameIsNotImplemented) {
  plugin_testing::ExpectNotImplemented(engine_, "xel_pay",
                                       {"addPayObserver", "deviceSupportIap", "requestProductInfo",
                                        "payGoods", "restore", "finishTransaction"});
}

}  // namespace
