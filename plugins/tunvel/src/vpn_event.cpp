#include "vpn_event.h"

#include <flutter/event_stream_handler_functions.h>
#include <flutter/standard_method_codec.h>
#include <plog/Log.h>

#include <optional>
#include <string>

#include "event_text.h"
#include "text/log_text.h"

namespace vpn {

std::atomic<HWND> g_hwnd{nullptr};
WNDPROC g_old_wndproc = nullptr;
std::unique_ptr<flutter::EventChannel<flutter::EncodableValue>> g_event_channel;
std::unique_ptr<flutter::EventSink<flutter::EncodableValue>> g_event_sink;
EventQueue g_event_queue;

namespace {

using StreamError = std::unique_ptr<flutter::StreamHandlerError<flutter::EncodableValue>>;

// Queues the text and wakes the platform thread; the event is lost without a view window or
// when the wake-up cannot be posted.
int HandToPlatformThread(std::string text) {
  const HWND hwnd = g_hwnd.load();
  if (hwnd == nullptr) return 0;
  const std::uint64_t ticket = g_event_queue.Push(std::move(text));
  if (PostMessageW(hwnd, kPluginEventMessage, 0, 0)) return 1;
  g_event_queue.Withdraw(ticket);
  return 0;
}

StreamError OnListenHandler(const flutter::EncodableValue*,
                            std::unique_ptr<flutter::EventSink<flutter::EncodableValue>>&& events) {
  g_event_sink = std::move(events);
  return nullptr;
}

StreamError OnCancelHandler(const flutter::EncodableValue*) {
  g_event_sink.reset();
  // Whatever has not reached the listener yet belongs to the stream that just ended.
  g_event_queue.Clear();
  return nullptr;
}

}  // namespace

int onPingResult(const char* id, int ping) {
  const std::optional<std::string> text = PingResultEventText(id ? id : "", ping);
  if (!text) return 0;
  PLOGI << "send to UI: " << common::text::LogSafe(*text);
  return HandToPlatformThread(*text);
}

int OnVpnDisconnect(const char* sessionId) {
  const std::optional<std::string> text = VpnDisconnectEventText(sessionId ? sessionId : "");
  if (!text) return 0;
  PLOGI << "send to UI: " << common::text::LogSafe(*text);
  return HandToPlatformThread(*text);
}

int PingResultCallback(const char* id, int ping) { return onPingResult(id, ping); }

int VpnDisconnectCallback(const char* sessionId) { return OnVpnDisconnect(sessionId); }

LRESULT CALLBACK ViewWndProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message != kPluginEventMessage)
    return CallWindowProcW(g_old_wndproc, hwnd, message, wparam, lparam);
  // wParam and lParam carry nothing: the message may come from anyone.
  for (const std::string& text : g_event_queue.TakeAll()) {
    if (g_event_sink) g_event_sink->Success(flutter::EncodableValue(text));
  }
  return 0;
}

void SubclassViewWindow(flutter::PluginRegistrarWindows* registrar) {
  flutter::FlutterView* view = registrar->GetView();
  const HWND hwnd = view != nullptr ? view->GetNativeWindow() : nullptr;
  if (hwnd == nullptr) return;
  g_old_wndproc = reinterpret_cast<WNDPROC>(
      SetWindowLongPtrW(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&ViewWndProc)));
  g_hwnd.store(hwnd);
}

void CreateEventChannel(flutter::PluginRegistrarWindows* registrar) {
  g_event_channel = std::make_unique<flutter::EventChannel<flutter::EncodableValue>>(
      registrar->messenger(), "vpn_event", &flutter::StandardMethodCodec::GetInstance());
  g_event_channel->SetStreamHandler(
      std::make_unique<flutter::StreamHandlerFunctions<flutter::EncodableValue>>(OnListenHandler,
                                                                                 OnCancelHandler));
}

void ReleaseViewWindow() {
  const HWND hwnd = g_hwnd.exchange(nullptr);
  if (hwnd != nullptr && g_old_wndproc != nullptr)
    SetWindowLongPtrW(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(g_old_wndproc));
  g_old_wndproc = nullptr;
  g_event_sink.reset();
  g_event_queue.Clear();
}

}  // namespace vpn
