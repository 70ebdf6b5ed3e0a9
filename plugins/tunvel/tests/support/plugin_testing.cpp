#include "plugin_testing.h"

#include <flutter/standard_message_codec.h>
#include <flutter/standard_method_codec.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>

#include "win/windows.h"
#include "winsim/testing/machine_files.h"

namespace plugin_testing {
namespace fs = std::filesystem;

namespace {
// A hang guard, not a speed requirement.
constexpr auto kGiveUp = std::chrono::seconds(30);
}  // namespace

fs::path BinDir() {
  const char* dir = std::getenv("ORVANE_BIN_DIR");
  return dir != nullptr ? fs::path(dir) : fs::read_symlink("/proc/self/exe").parent_path();
}

RegisterFunction LoadPlugin(const fs::path& library, const std::string& export_name) {
  // Loaded as the application loads it: by its Windows path.
  HMODULE module = LoadLibraryW(winsim::testing::WindowsPathOf(library).c_str());
  if (module == nullptr) {
    ADD_FAILURE() << "cannot load " << library << ": " << GetLastError();
    return nullptr;
  }
  auto function = reinterpret_cast<RegisterFunction>(
      reinterpret_cast<void (*)()>(GetProcAddress(module, export_name.c_str())));
  if (function == nullptr) ADD_FAILURE() << library << " lacks " << export_name;
  return function;
}

Bytes SuccessReply(const flutter::EncodableValue& value) {
  return *flutter::StandardMethodCodec::GetInstance().EncodeSuccessEnvelope(&value);
}

Bytes SuccessReply() {
  return *flutter::StandardMethodCodec::GetInstance().EncodeSuccessEnvelope();
}

EngineWithView::EngineWithView() {
  FlutterDesktopEngineProperties properties{};
  properties.assets_path = L"data/flutter_assets";
  properties.icu_data_path = L"data/icudtl.dat";
  controller_ =
      FlutterDesktopViewControllerCreate(800, 600, FlutterDesktopEngineCreate(&properties));
  if (controller_ == nullptr) {
    ADD_FAILURE() << "the engine did not start";
    return;
  }
  engine_ = FlutterDesktopViewControllerGetEngine(controller_);
}

EngineWithView::~EngineWithView() { Destroy(); }

void EngineWithView::Destroy() {
  if (controller_ != nullptr) FlutterDesktopViewControllerDestroy(controller_);
  controller_ = nullptr;
  engine_ = nullptr;
}

FlutterDesktopPluginRegistrarRef EngineWithView::registrar(const char* plugin_name) const {
  return FlutterDesktopEngineGetPluginRegistrar(engine_, plugin_name);
}

HWND EngineWithView::view() const {
  return FlutterDesktopViewGetHWND(FlutterDesktopViewControllerGetView(controller_));
}

void EngineWithView::PumpMessages() {
  MSG msg{};
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
}

std::optional<winsim::flutter::DartInbound> EngineWithView::Next() {
  const auto give_up = std::chrono::steady_clock::now() + kGiveUp;
  winsim::flutter::DartInbound inbound;
  while (std::chrono::steady_clock::now() < give_up) {
    PumpMessages();
    if (winsim::flutter::DartReceive(engine_, &inbound, std::chrono::milliseconds(1)))
      return inbound;
  }
  return std::nullopt;
}

Bytes EngineWithView::Call(const std::string& channel, const std::string& method,
                           std::optional<flutter::EncodableValue> argument) {
  flutter::MethodCall<flutter::EncodableValue> call(
      method, argument ? std::make_unique<flutter::EncodableValue>(*argument) : nullptr);
  const Bytes message = *flutter::StandardMethodCodec::GetInstance().EncodeMethodCall(call);
  const std::uint64_t id = winsim::flutter::DartSendMessage(engine_, channel, message);
  std::optional<winsim::flutter::DartInbound> reply = Next();
  if (!reply) {
    ADD_FAILURE() << "no reply to " << channel << "." << method;
    return {0xEE};
  }
  EXPECT_EQ(reply->kind, winsim::flutter::DartInbound::Kind::kReply) << method;
  EXPECT_EQ(reply->id, id) << method;
  return reply->data;
}

std::optional<flutter::EncodableValue> EngineWithView::NextEvent(const std::string& channel) {
  std::optional<winsim::flutter::DartInbound> event = Next();
  if (!event) return std::nullopt;
  EXPECT_EQ(event->kind, winsim::flutter::DartInbound::Kind::kMessage);
  EXPECT_EQ(event->channel, channel);
  winsim::flutter::DartRespond(engine_, event->id, {});
  // An event is a success envelope: byte 0, then the value.
  if (event->data.empty() || event->data[0] != 0) return std::nullopt;
  std::unique_ptr<flutter::EncodableValue> value =
      flutter::StandardMessageCodec::GetInstance().DecodeMessage(event->data.data() + 1,
                                                                 event->data.size() - 1);
  if (!value) return std::nullopt;
  return *value;
}

std::optional<std::pair<std::string, flutter::EncodableValue>> EngineWithView::NextMethodCall(
    const std::string& channel) {
  std::optional<winsim::flutter::DartInbound> event = Next();
  if (!event) return std::nullopt;
  EXPECT_EQ(event->kind, winsim::flutter::DartInbound::Kind::kMessage);
  EXPECT_EQ(event->channel, channel);
  winsim::flutter::DartRespond(engine_, event->id, {});
  std::unique_ptr<flutter::MethodCall<flutter::EncodableValue>> call =
      flutter::StandardMethodCodec::GetInstance().DecodeMethodCall(event->data.data(),
                                                                   event->data.size());
  if (!call) return std::nullopt;
  return std::make_pair(call->method_name(), call->arguments() != nullptr
                                                 ? *call->arguments()
                                                 : flutter::EncodableValue());
}

std::optional<LRESULT> EngineWithView::TopLevelMessage(UINT message, WPARAM wparam, LPARAM lparam) {
  LRESULT result = 0;
  if (FlutterDesktopViewControllerHandleTopLevelWindowProc(controller_, view(), message, wparam,
                                                           lparam, &result)) {
    return result;
  }
  return std::nullopt;
}

bool EngineWithView::DartReceivedSomething() {
  winsim::flutter::DartInbound inbound;
  return winsim::flutter::DartReceive(engine_, &inbound, std::chrono::milliseconds(0));
}

bool EngineWithView::NothingMoreAfterPumping() {
  PumpMessages();
  return !DartReceivedSomething();
}

}  // namespace plugin_testing
