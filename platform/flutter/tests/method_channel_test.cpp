// Method channels over the stand-in engine: delivery on the platform thread, answers, and
// calls from native code into Dart.
#include <flutter/method_channel.h>
#include <flutter/method_result_functions.h>
#include <flutter/plugin_registrar_windows.h>
#include <flutter/standard_method_codec.h>
#include <gtest/gtest.h>

#include <thread>

#include "engine_fixture.h"

namespace {
using flutter::EncodableValue;
using flutter::MethodCall;
using flutter::MethodResult;
using flutter_test::Bytes;
using flutter_test::DartInbound;

class MethodChannelTest : public flutter_test::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    registrar_windows_ = std::make_unique<flutter::PluginRegistrarWindows>(registrar_);
    channel_ = std::make_unique<flutter::MethodChannel<EncodableValue>>(
        registrar_windows_->messenger(), "test", &flutter::StandardMethodCodec::GetInstance());
  }
  void TearDown() override {
    channel_.reset();
    registrar_windows_.reset();
    EngineTest::TearDown();
  }

  std::unique_ptr<flutter::PluginRegistrarWindows> registrar_windows_;
  std::unique_ptr<flutter::MethodChannel<EncodableValue>> channel_;
};

TEST_F(MethodChannelTest, CallsFromAnyThreadRunOnThePlatformThread) {
  DWORD handler_thread = 0;
  channel_->SetMethodCallHandler(
      [&](const MethodCall<EncodableValue>& call, std::unique_ptr<MethodResult<EncodableValue>> r) {
        handler_thread = GetCurrentThreadId();
        r->Success(*call.arguments());
      });
  uint64_t id = 0;
  std::thread dart([&] {
    id = winsim::flutter::DartSendMessage(engine_, "test",
                                          flutter_test::EncodeCall("echo", EncodableValue(5)));
  });
  dart.join();
  std::optional<DartInbound> reply = Next();
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->id, id);
  EXPECT_EQ(reply->data, flutter_test::Success(EncodableValue(5)));
  EXPECT_EQ(handler_thread, GetCurrentThreadId());
}

TEST_F(MethodChannelTest, EachKindOfAnswerHasItsEnvelope) {
  channel_->SetMethodCallHandler(
      [](const MethodCall<EncodableValue>& call, std::unique_ptr<MethodResult<EncodableValue>> r) {
        if (call.method_name() == "none") return r->Success();
        if (call.method_name() == "error") return r->Error("E", "bad");
        r->NotImplemented();
      });
  const auto& codec = flutter::StandardMethodCodec::GetInstance();
  EXPECT_EQ(Call("test", "none"), (Bytes{0x00, 0x00}));
  EXPECT_EQ(Call("test", "error"), *codec.EncodeErrorEnvelope("E", "bad"));
  EXPECT_EQ(Call("test", "other"), Bytes{});
}

TEST_F(MethodChannelTest, ASecondAnswerIsReportedAndIgnored) {
  channel_->SetMethodCallHandler(
      [](const MethodCall<EncodableValue>&, std::unique_ptr<MethodResult<EncodableValue>> r) {
        r->Success(EncodableValue(1));
        r->Error("late");
        r->NotImplemented();
      });
  testing::internal::CaptureStderr();
  EXPECT_EQ(Call("test", "m"), flutter_test::Success(EncodableValue(1)));
  const std::string errors = testing::internal::GetCapturedStderr();
  EXPECT_NE(errors.find("answered twice"), std::string::npos) << errors;
  EXPECT_TRUE(NothingMore());
}

TEST_F(MethodChannelTest, AnAnswerFromAnotherThreadReachesDart) {
  std::thread worker;
  channel_->SetMethodCallHandler(
      [&](const MethodCall<EncodableValue>&, std::unique_ptr<MethodResult<EncodableValue>> r) {
        worker = std::thread(
            [result = std::move(r)]() mutable { result->Success(EncodableValue("later")); });
      });
  EXPECT_EQ(Call("test", "m"), flutter_test::Success(EncodableValue("later")));
  worker.join();
}

TEST_F(MethodChannelTest, MissingHandlerAndUnreadableCallAnswerEmpty) {
  EXPECT_EQ(Call("nobody", "m"), Bytes{});
  bool called = false;
  channel_->SetMethodCallHandler(
      [&](const MethodCall<EncodableValue>&, std::unique_ptr<MethodResult<EncodableValue>> r) {
        called = true;
        r->Success();
      });
  testing::internal::CaptureStderr();
  EXPECT_EQ(Send("test", Bytes{0x03, 1, 0, 0, 0, 0x00}), Bytes{});
  testing::internal::GetCapturedStderr();
  EXPECT_FALSE(called);
  channel_->SetMethodCallHandler(nullptr);
  EXPECT_EQ(Call("test", "m"), Bytes{});
  EXPECT_FALSE(called);
}

TEST_F(MethodChannelTest, ForgedHandlesIdsAndMessagesAreHarmless) {
  channel_->SetMethodCallHandler(
      [](const MethodCall<EncodableValue>&, std::unique_ptr<MethodResult<EncodableValue>> r) {
        r->Success(EncodableValue(true));
      });
  testing::internal::CaptureStderr();
  _FlutterPlatformMessageResponseHandle* forged =
      reinterpret_cast<_FlutterPlatformMessageResponseHandle*>(0x1234);
  const uint8_t byte = 0;
  FlutterDesktopMessengerSendResponse(messenger_, forged, &byte, 1);
  const std::string errors = testing::internal::GetCapturedStderr();
  EXPECT_NE(errors.find("unknown"), std::string::npos);
  winsim::flutter::DartRespond(engine_, 987654, {1, 2, 3});
  // Stray messages on the platform thread change nothing.
  for (UINT message : {WM_USER + 1, WM_USER + 200, WM_APP + 3})
    PostMessageW(nullptr, message, 1, 2);
  EXPECT_TRUE(NothingMore());
  EXPECT_EQ(Call("test", "m"), flutter_test::Success(EncodableValue(true)));
}

TEST_F(MethodChannelTest, InvokeMethodDeliversTheAnswerOnThePlatformThread) {
  struct Case {
    Bytes dart_reply;
    std::string expected;
  };
  const auto& codec = flutter::StandardMethodCodec::GetInstance();
  const Case cases[] = {
      {flutter_test::Success(EncodableValue("pong")), "success:pong"},
      {*codec.EncodeErrorEnvelope("E", "m"), "error:E"},
      {{}, "not_implemented"},
  };
  for (const Case& c : cases) {
    std::string outcome;
    DWORD thread = 0;
    channel_->InvokeMethod(
        "ping", std::make_unique<EncodableValue>("x"),
        std::make_unique<flutter::MethodResultFunctions<EncodableValue>>(
            [&](const EncodableValue* v) {
              thread = GetCurrentThreadId();
              outcome = "success:" + std::get<std::string>(*v);
            },
            [&](const std::string& code, const std::string&, const EncodableValue*) {
              thread = GetCurrentThreadId();
              outcome = "error:" + code;
            },
            [&] {
              thread = GetCurrentThreadId();
              outcome = "not_implemented";
            }));
    std::optional<DartInbound> message = Next();
    ASSERT_TRUE(message);
    EXPECT_EQ(message->kind, DartInbound::Kind::kMessage);
    EXPECT_EQ(message->channel, "test");
    EXPECT_EQ(message->data, flutter_test::EncodeCall("ping", EncodableValue("x")));
    std::thread([&] { winsim::flutter::DartRespond(engine_, message->id, c.dart_reply); }).join();
    EXPECT_EQ(outcome, "");  // not before the platform thread dispatches
    flutter_test::PumpMessages();
    EXPECT_EQ(outcome, c.expected);
    EXPECT_EQ(thread, GetCurrentThreadId());
  }
}

TEST_F(MethodChannelTest, InvokeWithoutResultSendsOnly) {
  channel_->InvokeMethod("note", nullptr);
  std::optional<DartInbound> message = Next();
  ASSERT_TRUE(message);
  EXPECT_EQ(message->data, flutter_test::EncodeCall("note", std::nullopt));
  winsim::flutter::DartRespond(engine_, message->id, {0x00, 0x00});
  EXPECT_TRUE(NothingMore());
}

}  // namespace
