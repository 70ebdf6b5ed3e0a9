// The plugin's objects with a thread start that always fails: "stopVpn" must not report a stop
// that never began.
#include <flutter/method_call.h>
#include <flutter/method_result_functions.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>

#include "stop_worker.h"
#include "tunvel_plugin.h"

namespace vpn {

bool StartDetachedThread(std::function<void()>) { return false; }

namespace {

TEST(StopVpn, AWorkerThatCannotStartAnswersAnError) {
  TunvelPlugin plugin;
  std::optional<flutter::EncodableValue> answer;
  int answers = 0;
  plugin.HandleMethodCall(flutter::MethodCall<flutter::EncodableValue>("stopVpn", nullptr),
                          std::make_unique<flutter::MethodResultFunctions<flutter::EncodableValue>>(
                              [&](const flutter::EncodableValue* value) {
                                ++answers;
                                if (value) answer = *value;
                              },
                              [&](const std::string&, const std::string&,
                                  const flutter::EncodableValue*) { ++answers; },
                              [&] { ++answers; }));
  EXPECT_EQ(answers, 1);
  ASSERT_TRUE(answer);
  EXPECT_EQ(*answer, flutter::EncodableValue(14));  // ERROR_OUTOFMEMORY, never success
  // The worker that never started is not counted: an unload does not wait for it.
  EXPECT_TRUE(WaitForStopVpnWorkers(std::chrono::milliseconds(0)));
}

}  // namespace
}  // namespace vpn
