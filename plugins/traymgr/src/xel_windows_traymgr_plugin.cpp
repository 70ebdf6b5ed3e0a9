#include "xel_windows_traymgr_plugin.h"

#include <flutter/standard_method_codec.h>
#include <rapidjson/document.h>

#include <cstdio>
#include <cstring>

#include "module_instance.h"
#include "plugin_common/platform_version.h"
#include "text_conversion.h"
#include "webview_dir.h"

namespace xel_windows_traymgr {

std::unique_ptr<flutter::MethodChannel<flutter::EncodableValue>> g_channel;

namespace {

constexpr int kConnectedIcon = 101;
constexpr int kDisconnectedIcon = 102;

HWND GetRootWindow(flutter::PluginRegistrarWindows* registrar) {
  if (registrar == nullptr || registrar->GetView() == nullptr) return nullptr;
  return GetAncestor(registrar->GetView()->GetNativeWindow(), GA_ROOT);
}

HICON LoadTrayImage(const std::wstring& icon_path) {
  const int cx = GetSystemMetrics(SM_CXSMICON);
  const int cy = GetSystemMetrics(SM_CYSMICON);
  if (icon_path == L"ico_connected" || icon_path == L"ico_disconnected") {
    const int id = icon_path == L"ico_connected" ? kConnectedIcon : kDisconnectedIcon;
    return static_cast<HICON>(
        LoadImageW(g_module_instance, MAKEINTRESOURCEW(id), IMAGE_ICON, cx, cy, LR_DEFAULTSIZE));
  }
  return static_cast<HICON>(
      LoadImageW(nullptr, icon_path.c_str(), IMAGE_ICON, cx, cy, LR_LOADFROMFILE));
}

// The String argument of a call, or the error reply's text when there is none.
const std::string* StringArgument(const flutter::MethodCall<flutter::EncodableValue>& call,
                                  flutter::MethodResult<flutter::EncodableValue>& result) {
  const flutter::EncodableValue* arguments = call.arguments();
  const std::string& name = call.method_name();
  if (arguments == nullptr || arguments->IsNull()) {
    result.Error("No param for " + name + "() invoking");
    return nullptr;
  }
  const auto* text = std::get_if<std::string>(arguments);
  if (text == nullptr) result.Error("The parameter is NOT a string for " + name + "() invoking");
  return text;
}

}  // namespace

XelWindowsTraymgrPlugin::XelWindowsTraymgrPlugin(flutter::PluginRegistrarWindows* registrar)
    : registrar_(registrar), taskbar_created_message_(RegisterWindowMessageW(L"TaskbarCreated")) {
  delegate_id_ = registrar_->RegisterTopLevelWindowProcDelegate(
      [this](HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
        return HandleWindowProc(hwnd, message, wparam, lparam);
      });
}

XelWindowsTraymgrPlugin::~XelWindowsTraymgrPlugin() {
  if (delegate_id_ != -1) {
    registrar_->UnregisterTopLevelWindowProcDelegate(delegate_id_);
    delegate_id_ = -1;
  }
  DestroyTrayMenuWindow();
}

void XelWindowsTraymgrPlugin::DestroyTrayMenuWindow() {
  if (!tray_menu_window_) return;
  tray_menu_window_->Destroy();
  tray_menu_window_.reset();
}

void XelWindowsTraymgrPlugin::RegisterWithRegistrar(flutter::PluginRegistrarWindows* registrar) {
  g_channel = std::make_unique<flutter::MethodChannel<flutter::EncodableValue>>(
      registrar->messenger(), "xel_windows_traymgr", &flutter::StandardMethodCodec::GetInstance());
  auto plugin = std::make_unique<XelWindowsTraymgrPlugin>(registrar);
  g_channel->SetMethodCallHandler(MethodCallHandler{plugin.get()});
  registrar->AddPlugin(std::move(plugin));
}

void XelWindowsTraymgrPlugin::HandleMethodCall(
    const flutter::MethodCall<flutter::EncodableValue>& call,
    std::unique_ptr<flutter::MethodResult<flutter::EncodableValue>> result) {
  const std::string& name = call.method_name();
  if (name == "getPlatformVersion") {
    result->Success(flutter::EncodableValue(plugin_common::PlatformVersionText()));
  } else if (name == "addTrayIcon") {
    const std::string* text = StringArgument(call, *result);
    if (text != nullptr) result->Success(flutter::EncodableValue(AddTrayIcon(*text)));
  } else if (name == "delTrayIcon") {
    RemoveTrayIcon();
    result->Success(flutter::EncodableValue(true));
  } else if (name == "createTrayMenuWindow") {
    const std::string* text = StringArgument(call, *result);
    if (text == nullptr) return;
    if (!tray_menu_window_) tray_menu_window_ = std::make_unique<XelTrayMenuWindow>(*text);
    result->Success(flutter::EncodableValue(true));
  } else if (name == "destroyTrayMenuWindow") {
    DestroyTrayMenuWindow();
    result->Success(flutter::EncodableValue(true));
  } else if (name == "showTrayMenuWindow") {
    // The reply says whether a popup exists, not whether showing it worked.
    if (tray_menu_window_) tray_menu_window_->Show();
    result->Success(flutter::EncodableValue(tray_menu_window_ != nullptr));
  } else if (name == "hideTrayMenuWindow") {
    if (tray_menu_window_) tray_menu_window_->Hide();
    result->Success(flutter::EncodableValue(tray_menu_window_ != nullptr));
  } else if (name == "setTrayMenuWindowPos") {
    const std::string* text = StringArgument(call, *result);
    if (text == nullptr) return;
    result->Success(
        flutter::EncodableValue(tray_menu_window_ ? tray_menu_window_->SetPosition(*text) : false));
  } else if (name == "getWebViewUserDataDirPath") {
    result->Success(flutter::EncodableValue(GetWebViewUserDataDirPath()));
  } else {
    result->NotImplemented();
  }
}

bool XelWindowsTraymgrPlugin::AddTrayIcon(const std::string& json_text) {
  rapidjson::Document document;
  document.Parse(json_text.c_str(), json_text.size());
  if (document.HasParseError() || !document.IsObject()) return false;
  auto member = document.FindMember("iconPath");
  if (member == document.MemberEnd() || !member->value.IsString()) return false;
  const std::wstring icon_path = Utf16FromUtf8(
      std::string(member->value.GetString(), member->value.GetStringLength()).c_str());

  HICON icon = LoadTrayImage(icon_path);
  if (icon == nullptr) return false;
  HICON previous = notify_icon_.hIcon;
  const bool shown = ShowTrayIcon(icon);
  if (previous != nullptr) DestroyIcon(previous);
  return shown;
}

// Modifies the icon the shell holds, else adds it; answers whether the shell shows it now. The
// icon stays wanted either way, so "TaskbarCreated" can add it once the shell is back.
bool XelWindowsTraymgrPlugin::ShowTrayIcon(HICON icon) {
  notify_icon_.hIcon = icon;
  if (icon_in_shell_ && Shell_NotifyIconW(NIM_MODIFY, &notify_icon_)) return true;
  notify_icon_.cbSize = sizeof(NOTIFYICONDATAW);
  notify_icon_.hWnd = GetRootWindow(registrar_);
  notify_icon_.uID = 0;
  notify_icon_.uCallbackMessage = kTrayCallbackMessage;
  notify_icon_.uFlags = NIF_MESSAGE | NIF_ICON;
  icon_in_shell_ = Shell_NotifyIconW(NIM_ADD, &notify_icon_) != FALSE;
  return icon_in_shell_;
}

void XelWindowsTraymgrPlugin::RemoveTrayIcon() {
  if (notify_icon_.hIcon == nullptr) return;
  if (icon_in_shell_) Shell_NotifyIconW(NIM_DELETE, &notify_icon_);
  icon_in_shell_ = false;
  DestroyIcon(notify_icon_.hIcon);
  notify_icon_.hIcon = nullptr;
}

std::optional<LRESULT> XelWindowsTraymgrPlugin::HandleWindowProc(HWND hwnd, UINT message,
                                                                 WPARAM wparam, LPARAM lparam) {
  if (message == WM_DESTROY) {
    RemoveTrayIcon();
  } else if (message == taskbar_created_message_ && taskbar_created_message_ != 0) {
    // A restarted taskbar holds no icons: add the wanted one again. The shell also sends this
    // when only its DPI changed, and then it kept the icon.
    if (notify_icon_.hIcon != nullptr) {
      icon_in_shell_ = Shell_NotifyIconW(NIM_ADD, &notify_icon_) != FALSE ||
                       Shell_NotifyIconW(NIM_MODIFY, &notify_icon_) != FALSE;
    }
  } else if (message == kTrayCallbackMessage) {
    if (!OnTrayIconMouse(wparam, lparam)) return DefWindowProcW(hwnd, message, wparam, lparam);
  }
  return std::nullopt;
}

bool XelWindowsTraymgrPlugin::OnTrayIconMouse(WPARAM /*wparam*/, LPARAM lparam) {
  POINT point{};
  GetCursorPos(&point);
  char text[64] = {};
  std::snprintf(text, sizeof text, "{\"x\":%d,\"y\":%d}", static_cast<int>(point.x),
                static_cast<int>(point.y));
  const char* method = nullptr;
  if (lparam == WM_LBUTTONUP) {
    method = "onTrayIconMouseLBtnUp";
  } else if (lparam == WM_RBUTTONUP) {
    method = "onTrayIconMouseRBtnUp";
  } else {
    return false;
  }
  if (g_channel) {
    g_channel->InvokeMethod(method, std::make_unique<flutter::EncodableValue>(std::string(text)));
  }
  return true;
}

}  // namespace xel_windows_traymgr
