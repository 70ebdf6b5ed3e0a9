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

// Every method's fixed answer, whatever the argument; a name that differs only in case is unknown.
TEST_F(XelPayPluginTest, EachMethodAnswersItsFixedReply) {
  using flutter::EncodableValue;
  const std::optional<EncodableValue> kNone;
  const EncodableValue product(std::string("{\"productId\":\"vip.month\"}"));
  struct Case {
    const char* method;
    std::optional<EncodableValue> argument;
    plugin_testing::Bytes reply;
  };
  const Case cases[] = {
      {"addPayObserver", kNone, plugin_testing::SuccessReply()},
      {"deviceSupportIap", kNone, plugin_testing::SuccessReply(EncodableValue(false))},
      {"deviceSupportIap", EncodableValue(true),
       plugin_testing::SuccessReply(EncodableValue(false))},
      {"requestProductInfo", product, plugin_testing::SuccessReply(EncodableValue(std::string()))},
      {"payGoods", product, plugin_testing::SuccessReply(EncodableValue(std::string()))},
      {"restore", kNone, plugin_testing::SuccessReply()},
      {"finishTransaction", product, plugin_testing::SuccessReply()},
      {"Restore", kNone, plugin_testing::kNotImplemented},
      {"buy", kNone, plugin_testing::kNotImplemented},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.method);
    EXPECT_EQ(engine_.Call("xel_pay", c.method, c.argument), c.reply);
    EXPECT_TRUE(engine_.NothingMoreAfterPumping());
  }
}

}  // namespace
