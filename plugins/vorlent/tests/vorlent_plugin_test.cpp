// vorlent_plugin loaded and registered as the application does it.
#include <gtest/gtest.h>

#include "platform_version_cases.h"
#include "plugin_testing.h"
#include "winsim/testing/fresh_machine.h"

namespace {

class VorlentPluginTest : public winsim::testing::MachineTest {
 protected:
  void SetUp() override {
    register_ = plugin_testing::LoadPlugin(plugin_testing::BinDir() / "vorlent_plugin.dll",
                                           "VorlentPluginCApiRegisterWithRegistrar");
    ASSERT_NE(register_, nullptr);
    register_(engine_.registrar("VorlentPluginCApi"));
  }

  plugin_testing::RegisterFunction register_ = nullptr;
  plugin_testing::EngineWithView engine_;
};

TEST_F(VorlentPluginTest, PlatformVersionFollowsTheSystem) {
  plugin_testing::ExpectPlatformVersions(engine_, "vorlent");
}

// The channel's other methods come later; until then they are not implemented.
TEST_F(VorlentPluginTest, EveryOtherNameIsNotImplemented) {
  plugin_testing::ExpectNotImplemented(engine_, "vorlent", {"getDownLoadSpeed", "getUpLoadSpeed"});
}

}  // namespace
