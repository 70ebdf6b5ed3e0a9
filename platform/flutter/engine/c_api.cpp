// The embedding's C API over the stand-in engine.
#include <atomic>
#include <iostream>
#include <limits>

#include "engine.h"
#include "winsim/shell_icons.h"

namespace {

constexpr wchar_t kViewWindowClass[] = L"WinsimFlutterView";
constexpr UINT kDefaultDpi = 96;

std::atomic<bool> g_engine_start_fails{false};

HWND CreateViewWindow(int width, int height) {
  WNDCLASSW wc{};
  wc.lpfnWndProc = DefWindowProcW;
  wc.lpszClassName = kViewWindowClass;
  RegisterClassW(&wc);  // already registered by an earlier view is fine
  // Created off-screen; the application adopts it into its own window with SetParent.
  return CreateWindowExW(0, kViewWindowClass, L"", WS_CHILD | WS_VISIBLE, CW_USEDEFAULT,
                         CW_USEDEFAULT, width, height, HWND_MESSAGE, nullptr, nullptr, nullptr);
}

}  // namespace

FLUTTER_EXPORT FlutterDesktopViewControllerRef
FlutterDesktopViewControllerCreate(int width, int height, FlutterDesktopEngineRef engine) {
  std::unique_ptr<FlutterDesktopEngine> owned(engine);
  if (!owned || g_engine_start_fails) return nullptr;
  if (!owned->running && !owned->Run(nullptr)) return nullptr;
  HWND hwnd = CreateViewWindow(width, height);
  if (hwnd == nullptr) return nullptr;
  auto* controller = new FlutterDesktopViewController;
  controller->engine = std::move(owned);
  controller->view.hwnd = hwnd;
  controller->engine->view = &controller->view;
  return controller;
}

FLUTTER_EXPORT void FlutterDesktopViewControllerDestroy(
    FlutterDesktopViewControllerRef controller) {
  if (controller == nullptr) return;
  controller->engine->Shutdown();
  controller->engine->view = nullptr;
  DestroyWindow(controller->view.hwnd);
  delete controller;
}

FLUTTER_EXPORT FlutterDesktopEngineRef
FlutterDesktopViewControllerGetEngine(FlutterDesktopViewControllerRef controller) {
  return controller == nullptr ? nullptr : controller->engine.get();
}

FLUTTER_EXPORT FlutterDesktopViewRef
FlutterDesktopViewControllerGetView(FlutterDesktopViewControllerRef controller) {
  return controller == nullptr ? nullptr : &controller->view;
}

// Nothing is drawn on this machine.
FLUTTER_EXPORT void FlutterDesktopViewControllerForceRedraw(
    FlutterDesktopViewControllerRef /*controller*/) {}

FLUTTER_EXPORT bool FlutterDesktopViewControllerHandleTopLevelWindowProc(
    FlutterDesktopViewControllerRef controller, HWND hwnd, UINT message, WPARAM wparam,
    LPARAM lparam, LRESULT* result) {
  if (controller == nullptr) return false;
  return controller->engine->HandleTopLevelWindowProc(hwnd, message, wparam, lparam, result);
}

FLUTTER_EXPORT FlutterDesktopEngineRef
FlutterDesktopEngineCreate(const FlutterDesktopEngineProperties* engine_properties) {
  if (engine_properties == nullptr) return nullptr;
  return new FlutterDesktopEngine(*engine_properties);
}

FLUTTER_EXPORT bool FlutterDesktopEngineDestroy(FlutterDesktopEngineRef engine) {
  if (engine == nullptr) return false;
  const bool was_running = engine->running;
  delete engine;
  return was_running;
}

FLUTTER_EXPORT bool FlutterDesktopEngineRun(FlutterDesktopEngineRef engine,
                                            const char* entry_point) {
  return engine != nullptr && !g_engine_start_fails && engine->Run(entry_point);
}

FLUTTER_EXPORT uint64_t FlutterDesktopEngineProcessMessages(FlutterDesktopEngineRef engine) {
  if (engine != nullptr) engine->RunTasks();
  return std::numeric_limits<uint64_t>::max();
}

// The stand-in renders no text, so there are no fonts to reload.
FLUTTER_EXPORT void FlutterDesktopEngineReloadSystemFonts(FlutterDesktopEngineRef /*engine*/) {}

FLUTTER_EXPORT FlutterDesktopPluginRegistrarRef FlutterDesktopEngineGetPluginRegistrar(
    FlutterDesktopEngineRef engine, const char* /*plugin_name*/) {
  return engine == nullptr ? nullptr : &engine->registrar;
}

FLUTTER_EXPORT FlutterDesktopMessengerRef
FlutterDesktopEngineGetMessenger(FlutterDesktopEngineRef engine) {
  return engine == nullptr ? nullptr : &engine->messenger;
}

FLUTTER_EXPORT HWND FlutterDesktopViewGetHWND(FlutterDesktopViewRef view) {
  return view == nullptr ? nullptr : view->hwnd;
}

FLUTTER_EXPORT FlutterDesktopViewRef
FlutterDesktopPluginRegistrarGetView(FlutterDesktopPluginRegistrarRef registrar) {
  return registrar == nullptr ? nullptr : registrar->engine->view;
}

FLUTTER_EXPORT void FlutterDesktopPluginRegistrarRegisterTopLevelWindowProcDelegate(
    FlutterDesktopPluginRegistrarRef registrar, FlutterDesktopWindowProcCallback delegate,
    void* user_data) {
  if (registrar != nullptr && delegate != nullptr)
    registrar->engine->RegisterDelegate(delegate, user_data);
}

FLUTTER_EXPORT void FlutterDesktopPluginRegistrarUnregisterTopLevelWindowProcDelegate(
    FlutterDesktopPluginRegistrarRef registrar, FlutterDesktopWindowProcCallback delegate) {
  if (registrar != nullptr) registrar->engine->UnregisterDelegate(delegate);
}

FLUTTER_EXPORT UINT FlutterDesktopGetDpiForHWND(HWND /*hwnd*/) { return kDefaultDpi; }

FLUTTER_EXPORT UINT FlutterDesktopGetDpiForMonitor(HMONITOR monitor) {
  return monitor == nullptr ? kDefaultDpi : winsim::shell::MonitorDpi();
}

// The console streams of this machine are always attached.
FLUTTER_EXPORT void FlutterDesktopResyncOutputStreams() {}

FLUTTER_EXPORT FlutterDesktopMessengerRef
FlutterDesktopPluginRegistrarGetMessenger(FlutterDesktopPluginRegistrarRef registrar) {
  return registrar == nullptr ? nullptr : &registrar->engine->messenger;
}

FLUTTER_EXPORT void FlutterDesktopPluginRegistrarSetDestructionHandler(
    FlutterDesktopPluginRegistrarRef registrar, FlutterDesktopOnPluginRegistrarDestroyed callback) {
  if (registrar != nullptr && callback != nullptr)
    registrar->engine->AddDestructionHandler(callback);
}

FLUTTER_EXPORT bool FlutterDesktopMessengerSend(FlutterDesktopMessengerRef messenger,
                                                const char* channel, const uint8_t* message,
                                                const size_t message_size) {
  return messenger != nullptr &&
         messenger->engine->SendToDart(channel, message, message_size, nullptr, nullptr);
}

FLUTTER_EXPORT bool FlutterDesktopMessengerSendWithReply(
    FlutterDesktopMessengerRef messenger, const char* channel, const uint8_t* message,
    const size_t message_size, const FlutterDesktopBinaryReply reply, void* user_data) {
  return messenger != nullptr &&
         messenger->engine->SendToDart(channel, message, message_size, reply, user_data);
}

FLUTTER_EXPORT void FlutterDesktopMessengerSendResponse(
    FlutterDesktopMessengerRef messenger, const FlutterDesktopMessageResponseHandle* handle,
    const uint8_t* data, size_t data_length) {
  if (messenger != nullptr) messenger->engine->SendResponse(handle, data, data_length);
}

FLUTTER_EXPORT void FlutterDesktopMessengerSetCallback(FlutterDesktopMessengerRef messenger,
                                                       const char* channel,
                                                       FlutterDesktopMessageCallback callback,
                                                       void* user_data) {
  if (messenger != nullptr) messenger->engine->SetCallback(channel, callback, user_data);
}

namespace winsim::flutter {

std::uint64_t DartSendMessage(FlutterDesktopEngineRef engine, std::string_view channel,
                              std::vector<std::uint8_t> message) {
  return engine->DartSend(channel, std::move(message));
}

bool DartReceive(FlutterDesktopEngineRef engine, DartInbound* out,
                 std::chrono::milliseconds timeout) {
  return engine->DartReceive(out, timeout);
}

void DartRespond(FlutterDesktopEngineRef engine, std::uint64_t id,
                 std::vector<std::uint8_t> reply) {
  engine->DartRespond(id, std::move(reply));
}

std::string EngineEntrypoint(FlutterDesktopEngineRef engine) { return engine->entrypoint; }

std::vector<std::string> EngineEntrypointArguments(FlutterDesktopEngineRef engine) {
  return engine->arguments;
}

std::wstring EngineAssetsPath(FlutterDesktopEngineRef engine) { return engine->assets_path; }

HWND EngineViewWindow(FlutterDesktopEngineRef engine) {
  return engine->view == nullptr ? nullptr : engine->view->hwnd;
}

void SetEngineStartFails(bool fails) { g_engine_start_fails = fails; }

}  // namespace winsim::flutter
