// Compiled with mingw-w64 only: every wrapper and C API header must build against the real SDK
// headers, used as a plugin and the tray's second engine use them.
#include <flutter/dart_project.h>
#include <flutter/encodable_value.h>
#include <flutter/event_channel.h>
#include <flutter/event_stream_handler_functions.h>
#include <flutter/flutter_view_controller.h>
#include <flutter/method_channel.h>
#include <flutter/method_result_functions.h>
#include <flutter/plugin_registrar_windows.h>
#include <flutter/standard_message_codec.h>
#include <flutter/standard_method_codec.h>
#include <flutter_windows.h>

#define FLUTTER_PLUGIN_EXPORT __declspec(dllexport)

using flutter::EncodableValue;

extern "C" FLUTTER_PLUGIN_EXPORT void CheckPluginCApiRegisterWithRegistrar(
    FlutterDesktopPluginRegistrarRef core) {
  auto* registrar =
      flutter::PluginRegistrarManager::GetInstance()->GetRegistrar<flutter::PluginRegistrarWindows>(
          core);
  HWND view = FlutterDesktopViewGetHWND(FlutterDesktopPluginRegistrarGetView(core));
  HWND same = registrar->GetView() ? registrar->GetView()->GetNativeWindow() : nullptr;
  flutter::MethodChannel<EncodableValue> channel(registrar->messenger(), "check",
                                                 &flutter::StandardMethodCodec::GetInstance());
  channel.SetMethodCallHandler(
      [view, same](const flutter::MethodCall<EncodableValue>& call,
                   std::unique_ptr<flutter::MethodResult<EncodableValue>> result) {
        const auto* text = std::get_if<std::string>(call.arguments());
        if (text != nullptr && view == same) return result->Success(EncodableValue(*text));
        result->Error("code", "", EncodableValue(flutter::EncodableList{EncodableValue(1)}));
      });
  channel.InvokeMethod(
      "m", std::make_unique<EncodableValue>(int64_t{5}),
      std::make_unique<flutter::MethodResultFunctions<EncodableValue>>(nullptr, nullptr, nullptr));
  flutter::EventChannel<EncodableValue> events(registrar->messenger(), "check_event",
                                               &flutter::StandardMethodCodec::GetInstance());
  events.SetStreamHandler(std::make_unique<flutter::StreamHandlerFunctions<EncodableValue>>(
      [](const EncodableValue*, std::unique_ptr<flutter::EventSink<EncodableValue>>&& sink)
          -> std::unique_ptr<flutter::StreamHandlerError<EncodableValue>> {
        sink->Success(EncodableValue("x"));
        sink->EndOfStream();
        return nullptr;
      },
      nullptr));
  const int id = registrar->RegisterTopLevelWindowProcDelegate(
      [](HWND, UINT message, WPARAM, LPARAM) -> std::optional<LRESULT> {
        if (message == WM_DESTROY) return std::nullopt;
        return 0;
      });
  registrar->UnregisterTopLevelWindowProcDelegate(id);
  flutter::DartProject project(L"data");
  project.set_dart_entrypoint_arguments({"xel_tray_menu_window", "77777", "{}"});
  flutter::FlutterViewController controller(254, 388, project);
  if (controller.engine() != nullptr && controller.view() != nullptr) {
    controller.engine()->ReloadSystemFonts();
    std::optional<LRESULT> handled =
        controller.HandleTopLevelWindowProc(controller.view()->GetNativeWindow(), WM_USER, 0, 0);
    (void)handled;
  }
  UINT dpi = FlutterDesktopGetDpiForMonitor(nullptr);
  (void)dpi;
  auto bytes = flutter::StandardMessageCodec::GetInstance().EncodeMessage(
      EncodableValue(flutter::EncodableMap{{EncodableValue("k"), EncodableValue(1.5)}}));
  (void)bytes;
}
