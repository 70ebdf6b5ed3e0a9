// A tiny plugin for the plugin host's tests, written as the product's plugins are: a C
// registration export, a plugin class owned by the registrar, a method channel, and an event
// channel fed from a worker thread through the view window.
#include <flutter/event_channel.h>
#include <flutter/event_stream_handler_functions.h>
#include <flutter/method_channel.h>
#include <flutter/plugin_registrar_windows.h>
#include <flutter/standard_method_codec.h>
#include <flutter_plugin_registrar.h>
#include <flutter_windows.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "win/user.h"

#define FLUTTER_PLUGIN_EXPORT __declspec(dllexport)

namespace test_plugin {
using flutter::EncodableValue;

constexpr UINT kEventMessage = WM_USER + 200;

HWND g_view = nullptr;
WNDPROC g_old_proc = nullptr;
std::unique_ptr<flutter::EventSink<EncodableValue>> g_sink;

LRESULT CALLBACK ViewProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message != kEventMessage) return CallWindowProcW(g_old_proc, hwnd, message, wparam, lparam);
  std::unique_ptr<std::string> text(reinterpret_cast<std::string*>(wparam));
  if (g_sink && text) g_sink->Success(EncodableValue(*text));
  return 0;
}

class TestPlugin : public flutter::Plugin {
 public:
  explicit TestPlugin(flutter::PluginRegistrarWindows* registrar)
      : channel_(std::make_unique<flutter::MethodChannel<EncodableValue>>(
            registrar->messenger(), "test_plugin", &flutter::StandardMethodCodec::GetInstance())) {}

  ~TestPlugin() override {
    for (std::thread& worker : workers_) worker.join();
    if (g_view != nullptr && g_old_proc != nullptr)
      SetWindowLongPtrW(g_view, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(g_old_proc));
    g_view = nullptr;
    g_old_proc = nullptr;
  }

  flutter::MethodChannel<EncodableValue>* channel() { return channel_.get(); }

  void HandleMethodCall(const flutter::MethodCall<EncodableValue>& call,
                        std::unique_ptr<flutter::MethodResult<EncodableValue>> result) {
    const std::string& name = call.method_name();
    if (name == "echo") {
      if (call.arguments() != nullptr) return result->Success(*call.arguments());
      return result->Success();
    }
    if (name == "fail") return result->Error("E_TEST", "it failed", EncodableValue(7));
    if (name == "onPlatformThread") {
      return result->Success(
          EncodableValue(GetCurrentThreadId() == GetWindowThreadProcessId(g_view, nullptr)));
    }
    if (name == "emit") {
      const auto* count = call.arguments() ? std::get_if<int32_t>(call.arguments()) : nullptr;
      if (count == nullptr) return result->Error("bad_argument", "emit needs an int");
      const int n = *count;
      HWND view = g_view;
      workers_.emplace_back([n, view] {
        for (int i = 0; i < n; ++i) {
          auto* text = new std::string("tick " + std::to_string(i));
          if (!PostMessageW(view, kEventMessage, reinterpret_cast<WPARAM>(text), 0)) delete text;
        }
      });
      return result->Success(EncodableValue(n));
    }
    if (name == "postToHost") {
      // Any code in the process can post the host's wake-up message, with any parameters.
      const auto* wparam = call.arguments() ? std::get_if<int64_t>(call.arguments()) : nullptr;
      if (wparam == nullptr) return result->Error("bad_argument", "postToHost needs an int64");
      const HWND host = GetAncestor(g_view, GA_ROOT);
      return result->Success(EncodableValue(
          PostMessageW(host, WM_APP + 1, static_cast<WPARAM>(*wparam), *wparam) != FALSE));
    }
    if (name == "invokeDart") {
      channel_->InvokeMethod("fromNative", std::make_unique<EncodableValue>("hello"));
      return result->Success();
    }
    result->NotImplemented();
  }

 private:
  std::unique_ptr<flutter::MethodChannel<EncodableValue>> channel_;
  std::vector<std::thread> workers_;
};

std::unique_ptr<flutter::EventChannel<EncodableValue>> g_events;

void RegisterWithRegistrar(flutter::PluginRegistrarWindows* registrar) {
  g_view = registrar->GetView() ? registrar->GetView()->GetNativeWindow() : nullptr;
  if (g_view != nullptr)
    g_old_proc = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrW(g_view, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(ViewProc)));
  auto plugin = std::make_unique<TestPlugin>(registrar);
  TestPlugin* raw = plugin.get();
  plugin->channel()->SetMethodCallHandler(
      [raw](const auto& call, auto result) { raw->HandleMethodCall(call, std::move(result)); });
  g_events = std::make_unique<flutter::EventChannel<EncodableValue>>(
      registrar->messenger(), "test_plugin/events", &flutter::StandardMethodCodec::GetInstance());
  g_events->SetStreamHandler(std::make_unique<flutter::StreamHandlerFunctions<EncodableValue>>(
      [](const EncodableValue*, std::unique_ptr<flutter::EventSink<EncodableValue>>&& events)
          -> std::unique_ptr<flutter::StreamHandlerError<EncodableValue>> {
        g_sink = std::move(events);
        return nullptr;
      },
      [](const EncodableValue*) -> std::unique_ptr<flutter::StreamHandlerError<EncodableValue>> {
        g_sink.reset();
        return nullptr;
      }));
  registrar->AddPlugin(std::move(plugin));
}

}  // namespace test_plugin

extern "C" FLUTTER_PLUGIN_EXPORT void TestPluginCApiRegisterWithRegistrar(
    FlutterDesktopPluginRegistrarRef registrar) {
  test_plugin::RegisterWithRegistrar(
      flutter::PluginRegistrarManager::GetInstance()->GetRegistrar<flutter::PluginRegistrarWindows>(
          registrar));
}
