// Event channels: the listen/cancel protocol and events from native code.
#include <flutter/event_channel.h>
#include <flutter/event_stream_handler_functions.h>
#include <flutter/plugin_registrar_windows.h>
#include <flutter/standard_method_codec.h>
#include <gtest/gtest.h>

#include <thread>

#include "engine_fixture.h"

namespace {
using flutter::EncodableValue;
using flutter::EventSink;
using flutter::StreamHandlerError;
using flutter_test::Bytes;
using flutter_test::DartInbound;
using Error = std::unique_ptr<StreamHandlerError<EncodableValue>>;

class EventChannelTest : public flutter_test::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    registrar_windows_ = std::make_unique<flutter::PluginRegistrarWindows>(registrar_);
    flutter::EventChannel<EncodableValue> channel(registrar_windows_->messenger(), "events",
                                                  &flutter::StandardMethodCodec::GetInstance());
    // The channel object goes away at once, as a plugin's does; the handler stays.
    channel.SetStreamHandler(std::make_unique<flutter::StreamHandlerFunctions<EncodableValue>>(
        [this](const EncodableValue* arguments, std::unique_ptr<EventSink<EncodableValue>>&& s) {
          log_.push_back("listen:" + (arguments && !arguments->IsNull()
                                          ? std::get<std::string>(*arguments)
                                          : std::string("-")));
          sink_ = std::move(s);
          if (refuse_listen_)
            return std::make_unique<StreamHandlerError<EncodableValue>>("busy", "try later",
                                                                        nullptr);
          return Error();
        },
        [this](const EncodableValue*) {
          log_.push_back("cancel");
          sink_.reset();
          return Error();
        }));
  }
  void TearDown() override {
    sink_.reset();
    registrar_windows_.reset();
    EngineTest::TearDown();
  }

  Bytes NextEvent() {
    std::optional<DartInbound> event = Next();
    if (!event) return {0xee};
    EXPECT_EQ(event->kind, DartInbound::Kind::kMessage);
    EXPECT_EQ(event->channel, "events");
    winsim::flutter::DartRespond(engine_, event->id, {});
    return event->data;
  }

  std::unique_ptr<flutter::PluginRegistrarWindows> registrar_windows_;
  std::unique_ptr<EventSink<EncodableValue>> sink_;
  std::vector<std::string> log_;
  bool refuse_listen_ = false;
};

TEST_F(EventChannelTest, ListenEventsAndCancelFollowTheProtocol) {
  const auto& codec = flutter::StandardMethodCodec::GetInstance();
  EXPECT_EQ(Call("events", "listen", EncodableValue("args")), (Bytes{0x00, 0x00}));
  ASSERT_NE(sink_, nullptr);

  // Events may be sent from any thread.
  std::thread([&] { sink_->Success(EncodableValue("one")); }).join();
  EXPECT_EQ(NextEvent(), flutter_test::Success(EncodableValue("one")));
  sink_->Success();
  EXPECT_EQ(NextEvent(), (Bytes{0x00, 0x00}));
  sink_->Error("E", "went wrong");
  EXPECT_EQ(NextEvent(), *codec.EncodeErrorEnvelope("E", "went wrong"));
  sink_->EndOfStream();
  EXPECT_EQ(NextEvent(), Bytes{});

  EXPECT_EQ(Call("events", "cancel"), (Bytes{0x00, 0x00}));
  EXPECT_EQ(Call("events", "cancel"),
            *codec.EncodeErrorEnvelope("error", "No active stream to cancel"));
  EXPECT_EQ(log_, (std::vector<std::string>{"listen:args", "cancel"}));
}

TEST_F(EventChannelTest, ASecondListenCancelsTheFirst) {
  EXPECT_EQ(Call("events", "listen"), (Bytes{0x00, 0x00}));
  EXPECT_EQ(Call("events", "listen", EncodableValue("again")), (Bytes{0x00, 0x00}));
  EXPECT_EQ(log_, (std::vector<std::string>{"listen:-", "cancel", "listen:again"}));
}

TEST_F(EventChannelTest, RefusedListenAnswersTheHandlersErrorAndOtherMethodsNothing) {
  refuse_listen_ = true;
  const auto& codec = flutter::StandardMethodCodec::GetInstance();
  EXPECT_EQ(Call("events", "listen"), *codec.EncodeErrorEnvelope("busy", "try later"));
  EXPECT_EQ(Call("events", "pause"), Bytes{});
  testing::internal::CaptureStderr();
  EXPECT_EQ(Send("events", {0x07}), Bytes{});
  testing::internal::GetCapturedStderr();
}

TEST(StreamHandlerFunctions, MissingFunctionsAnswerErrors) {
  flutter::StreamHandlerFunctions<EncodableValue> handler(nullptr, nullptr);
  auto listen_error = handler.OnListen(nullptr, nullptr);
  ASSERT_NE(listen_error, nullptr);
  EXPECT_EQ(listen_error->error_code, "error");
  ASSERT_NE(handler.OnCancel(nullptr), nullptr);
}

}  // namespace
