// An engine on the test's thread, which is its platform thread, and the Dart side to drive it.
#pragma once

#include <flutter/standard_method_codec.h>
#include <flutter_windows.h>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "win/user.h"
#include "winsim/flutter_dart.h"

namespace flutter_test {

using Bytes = std::vector<uint8_t>;
using winsim::flutter::DartInbound;

inline Bytes EncodeCall(const std::string& method,
                        std::optional<flutter::EncodableValue> argument) {
  flutter::MethodCall<flutter::EncodableValue> call(
      method, argument ? std::make_unique<flutter::EncodableValue>(*argument) : nullptr);
  return *flutter::StandardMethodCodec::GetInstance().EncodeMethodCall(call);
}

inline Bytes Success(const flutter::EncodableValue& value) {
  return *flutter::StandardMethodCodec::GetInstance().EncodeSuccessEnvelope(&value);
}

// Dispatches this thread's window messages, as the platform thread's loop would.
inline void PumpMessages() {
  MSG msg{};
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
}

class EngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    FlutterDesktopEngineProperties properties{};
    properties.assets_path = L"unused";
    properties.icu_data_path = L"unused";
    engine_ = FlutterDesktopEngineCreate(&properties);
    registrar_ = FlutterDesktopEngineGetPluginRegistrar(engine_, "TestPlugin");
    messenger_ = FlutterDesktopPluginRegistrarGetMessenger(registrar_);
  }
  void TearDown() override {
    if (engine_ != nullptr) FlutterDesktopEngineDestroy(engine_);
  }

  // Pumps the platform thread until the Dart side receives something; a hang guard, not a
  // speed requirement.
  std::optional<DartInbound> Next() {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    DartInbound inbound;
    while (std::chrono::steady_clock::now() < give_up) {
      PumpMessages();
      if (winsim::flutter::DartReceive(engine_, &inbound, std::chrono::milliseconds(1)))
        return inbound;
    }
    return std::nullopt;
  }

  // True when nothing more reaches the Dart side once all queued work has run.
  bool NothingMore() {
    PumpMessages();
    DartInbound inbound;
    return !winsim::flutter::DartReceive(engine_, &inbound, std::chrono::milliseconds(0));
  }

  // Sends a method call as Dart would and answers its reply bytes.
  Bytes Call(const std::string& channel, const std::string& method,
             std::optional<flutter::EncodableValue> argument = std::nullopt) {
    return Send(channel, EncodeCall(method, std::move(argument)));
  }

  Bytes Send(const std::string& channel, Bytes message) {
    const uint64_t id = winsim::flutter::DartSendMessage(engine_, channel, std::move(message));
    std::optional<DartInbound> reply = Next();
    if (!reply) {
      ADD_FAILURE() << "no reply on " << channel;
      return {};
    }
    EXPECT_EQ(reply->kind, DartInbound::Kind::kReply);
    EXPECT_EQ(reply->id, id);
    return reply->data;
  }

  FlutterDesktopEngineRef engine_ = nullptr;
  FlutterDesktopPluginRegistrarRef registrar_ = nullptr;
  FlutterDesktopMessengerRef messenger_ = nullptr;
};

}  // namespace flutter_test
