// xel_windows_traymgr::XelWindowsTraymgrPlugin: the method channel "xel_windows_traymgr": the
// notification-area icon, its clicks reported to Dart, and the web-view user-data folder.
#pragma once

#include <flutter/encodable_value.h>
#include <flutter/method_call.h>
#include <flutter/method_channel.h>
#include <flutter/method_result.h>
#include <flutter/plugin_registrar_windows.h>

#include <memory>
#include <optional>
#include <string>

#include "win/shellapi.h"
#include "win/user.h"
#include "xel_tray_menu_window.h"

namespace xel_windows_traymgr {

// The plugin's channel; registration replaces it, and the plugin calls into Dart through it.
extern std::unique_ptr<flutter::MethodChannel<flutter::EncodableValue>> g_channel;

// The message the shell sends for the icon (WM_USER + 100).
inline constexpr UINT kTrayCallbackMessage = WM_USER + 100;

class XelWindowsTraymgrPlugin : public flutter::Plugin {
 public:
  static void RegisterWithRegistrar(flutter::PluginRegistrarWindows* registrar);

  explicit XelWindowsTraymgrPlugin(flutter::PluginRegistrarWindows* registrar);
  ~XelWindowsTraymgrPlugin() override;
  XelWindowsTraymgrPlugin(const XelWindowsTraymgrPlugin&) = delete;
  XelWindowsTraymgrPlugin& operator=(const XelWindowsTraymgrPlugin&) = delete;

  void HandleMethodCall(const flutter::MethodCall<flutter::EncodableValue>& call,
                        std::unique_ptr<flutter::MethodResult<flutter::EncodableValue>> result);

 private:
  std::optional<LRESULT> HandleWindowProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);
  bool OnTrayIconMouse(WPARAM wparam, LPARAM lparam);
  bool AddTrayIcon(const std::string& json_text);
  bool ShowTrayIcon(HICON icon);
  void RemoveTrayIcon();
  void DestroyTrayMenuWindow();

  flutter::PluginRegistrarWindows* registrar_;  // owns this plugin
  // hIcon is the icon the application wants shown, null when it wants none.
  NOTIFYICONDATAW notify_icon_{};
  // Whether the shell holds the icon: an add fails before the taskbar exists, and a restarted
  // shell has none.
  bool icon_in_shell_ = false;
  // The message the shell broadcasts when the taskbar is (re)created.
  UINT taskbar_created_message_ = 0;
  int delegate_id_ = -1;
  std::unique_ptr<XelTrayMenuWindow> tray_menu_window_;
};

// The handler set on "xel_windows_traymgr": passes each call to the plugin, which the registrar
// owns.
struct MethodCallHandler {
  XelWindowsTraymgrPlugin* plugin;
  void operator()(const flutter::MethodCall<flutter::EncodableValue>& call,
                  std::unique_ptr<flutter::MethodResult<flutter::EncodableValue>> result) const {
    plugin->HandleMethodCall(call, std::move(result));
  }
};

}  // namespace xel_windows_traymgr
