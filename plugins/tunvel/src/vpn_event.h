// The event channel "vpn_event": bridge callbacks on the bridge's threads turn into texts that
// the platform thread sends to the Dart listener.
#pragma once

#include <flutter/encodable_value.h>
#include <flutter/event_channel.h>
#include <flutter/event_sink.h>
#include <flutter/plugin_registrar_windows.h>

#include <atomic>
#include <memory>

#include "event_queue.h"
#include "win/user.h"

namespace vpn {

// Wakes the view window up: queued event texts are waiting (WM_USER + 200).
inline constexpr UINT kPluginEventMessage = WM_USER + 200;

// The Flutter view window; the only global that the bridge's threads read.
extern std::atomic<HWND> g_hwnd;
// Platform thread only.
extern WNDPROC g_old_wndproc;
extern std::unique_ptr<flutter::EventChannel<flutter::EncodableValue>> g_event_channel;
extern std::unique_ptr<flutter::EventSink<flutter::EncodableValue>> g_event_sink;
extern EventQueue g_event_queue;

// Registered with the bridge (kinds 1 and 2). Answer non-zero when the event was handed to the
// platform thread, 0 when it was dropped.
int PingResultCallback(const char* id, int ping);
int VpnDisconnectCallback(const char* sessionId);
int onPingResult(const char* id, int ping);
int OnVpnDisconnect(const char* sessionId);

LRESULT CALLBACK ViewWndProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);

// Registration: subclass the view window (none without a view), then, after the method channel,
// create "vpn_event" with its stream handler.
void SubclassViewWindow(flutter::PluginRegistrarWindows* registrar);
void CreateEventChannel(flutter::PluginRegistrarWindows* registrar);
// The plugin's end: the view window gets its procedure back; the listener's sink and the events
// still queued go, since the engine that they belong to is going.
void ReleaseViewWindow();

}  // namespace vpn
