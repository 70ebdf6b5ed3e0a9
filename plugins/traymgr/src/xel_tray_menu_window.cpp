#include "xel_tray_menu_window.h"

#include <flutter/dart_project.h>

#include <cstdint>
#include <iostream>
#include <utility>
#include <vector>

#include "geometry_json.h"

namespace xel_windows_traymgr {

int XelTrayMenuWindow::g_class_ref_count = 0;

namespace {

constexpr wchar_t kClassName[] = L"XelTrayMenuWindow";
constexpr wchar_t kTitle[] = L"XelTrayMenu";
constexpr int kDefaultWidth = 254;
constexpr int kDefaultHeight = 388;
constexpr int kApplicationIconId = 32512;

void RegisterWindowClass(WNDPROC proc) {
  WNDCLASSW window_class{};
  window_class.style = CS_HREDRAW | CS_VREDRAW;
  window_class.lpfnWndProc = proc;
  window_class.hInstance = GetModuleHandleW(nullptr);
  window_class.hIcon = LoadIconW(window_class.hInstance, MAKEINTRESOURCEW(kApplicationIconId));
  window_class.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  window_class.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_WINDOW + 1));
  window_class.lpszClassName = kClassName;
  RegisterClassW(&window_class);
}

void EnableNonClientScaling(HWND hwnd) {
  HMODULE user32 = LoadLibraryW(L"User32.dll");
  if (user32 == nullptr) return;
  using EnableNonClientDpiScalingProc = BOOL(WINAPI*)(HWND);
  FARPROC address = GetProcAddress(user32, "EnableNonClientDpiScaling");
  if (address != nullptr) {
    reinterpret_cast<EnableNonClientDpiScalingProc>(reinterpret_cast<void*>(address))(hwnd);
  }
  FreeLibrary(user32);
}

}  // namespace

XelTrayMenuWindow::XelTrayMenuWindow(std::string geometry) {
  if (g_class_ref_count == 0) RegisterWindowClass(&XelTrayMenuWindow::WndProc);
  ++g_class_ref_count;

  const POINT origin{10, 10};
  scale_ =
      FlutterDesktopGetDpiForMonitor(MonitorFromPoint(origin, MONITOR_DEFAULTTONEAREST)) / 96.0;
  const Geometry initial = ComputeInitialGeometry(geometry, scale_);
  CreateWindowExW(WS_EX_TOOLWINDOW | WS_EX_TOPMOST, kClassName, kTitle, WS_POPUP, initial.x,
                  initial.y, Scaled(initial.w, scale_), Scaled(initial.h, scale_), nullptr, nullptr,
                  GetModuleHandleW(nullptr), this);

  flutter::DartProject project(L"data");
  project.set_dart_entrypoint_arguments(
      std::vector<std::string>{"xel_tray_menu_window", std::to_string(77777), geometry});

  RECT frame{};
  GetClientRect(window_handle_, &frame);
  const int width = frame.right - frame.left;
  const int height = frame.bottom - frame.top;
  flutter_controller_ = std::make_unique<flutter::FlutterViewController>(width, height, project);
  if (!flutter_controller_->engine() || !flutter_controller_->view()) {
    std::cerr << "Failed to setup FlutterViewController for XelTrayMenuWindow." << std::endl;
  } else {
    HWND view = flutter_controller_->view()->GetNativeWindow();
    SetParent(view, window_handle_);
    MoveWindow(view, 0, 0, width, height, TRUE);
  }
  ShowWindow(window_handle_, SW_HIDE);
}

XelTrayMenuWindow::~XelTrayMenuWindow() {
  if (g_class_ref_count > 0 && --g_class_ref_count == 0) UnregisterClassW(kClassName, nullptr);
  flutter_controller_.reset();
}

XelTrayMenuWindow::Geometry XelTrayMenuWindow::ComputeInitialGeometry(const std::string& geometry,
                                                                      double scale) {
  Geometry result{0, 0, kDefaultWidth, kDefaultHeight};
  std::optional<int> x;
  std::optional<int> y;
  if (std::optional<GeometryMembers> members = ParseGeometry(geometry)) {
    x = members->x;
    y = members->y;
    if (members->w) result.w = *members->w;
    if (members->h) result.h = *members->h;
  }
  // Summed in 64 bits: a saturated size must not wrap the edge round.
  const std::int64_t full_width = GetSystemMetrics(SM_CXFULLSCREEN);
  const std::int64_t full_height = GetSystemMetrics(SM_CYFULLSCREEN);
  result.x = x ? *x : SaturatedInt(full_width + Scaled(-180, scale) - Scaled(result.w, scale));
  result.y = y ? *y : SaturatedInt(full_height - Scaled(result.h, scale) + 32);
  return result;
}

// The handle is let go before DestroyWindow: WM_DESTROY comes back here, and must find nothing
// left to destroy.
bool XelTrayMenuWindow::Destroy() {
  if (window_handle_ != nullptr) {
    HWND hwnd = std::exchange(window_handle_, nullptr);
    DestroyWindow(hwnd);
  }
  if (flutter_controller_) {
    std::unique_ptr<flutter::FlutterViewController> controller = std::move(flutter_controller_);
    controller.reset();
  }
  return true;
}

bool XelTrayMenuWindow::Show() {
  if (window_handle_ == nullptr) return false;
  ShowWindow(window_handle_, SW_SHOW);
  SetActiveWindow(window_handle_);
  SetForegroundWindow(window_handle_);
  SetFocus(window_handle_);
  return true;
}

bool XelTrayMenuWindow::Hide() {
  if (window_handle_ == nullptr) return false;
  ShowWindow(window_handle_, SW_HIDE);
  return true;
}

bool XelTrayMenuWindow::Move(int x, int y, int width, int height) {
  if (window_handle_ == nullptr) return false;
  MoveWindow(window_handle_, x, y, width, height, TRUE);
  return true;
}

bool XelTrayMenuWindow::SetPosition(const std::string& geometry) {
  if (window_handle_ == nullptr) return false;
  RECT rect{};
  if (!GetWindowRect(window_handle_, &rect)) return false;
  int x = rect.left;
  int y = rect.top;
  int w = SaturatedInt(std::int64_t{rect.right} - rect.left);
  int h = SaturatedInt(std::int64_t{rect.bottom} - rect.top);
  std::optional<GeometryMembers> members = ParseGeometry(geometry);
  if (!members) return false;
  if (members->x) x = *members->x;
  if (members->y) y = *members->y;
  if (members->w) w = Scaled(*members->w, scale_);
  if (members->h) h = Scaled(*members->h, scale_);
  return Move(x, y, w, h);
}

HWND XelTrayMenuWindow::ViewWindow() {
  if (!flutter_controller_ || flutter_controller_->view() == nullptr) return nullptr;
  return flutter_controller_->view()->GetNativeWindow();
}

LRESULT CALLBACK XelTrayMenuWindow::WndProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_NCCREATE) {
    auto* create = reinterpret_cast<CREATESTRUCTW*>(lparam);
    auto* self = static_cast<XelTrayMenuWindow*>(create->lpCreateParams);
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    EnableNonClientScaling(hwnd);
    self->window_handle_ = hwnd;
    return DefWindowProcW(hwnd, message, wparam, lparam);
  }
  auto* self = reinterpret_cast<XelTrayMenuWindow*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (message == WM_NCDESTROY) {
    // The object may be deleted right after this; nothing may reach it through the window.
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
    return DefWindowProcW(hwnd, message, wparam, lparam);
  }
  if (self != nullptr) return self->MessageHandler(hwnd, message, wparam, lparam);
  return DefWindowProcW(hwnd, message, wparam, lparam);
}

LRESULT XelTrayMenuWindow::MessageHandler(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  if (flutter_controller_) {
    std::optional<LRESULT> handled =
        flutter_controller_->HandleTopLevelWindowProc(hwnd, message, wparam, lparam);
    if (handled) return *handled;
  }
  switch (message) {
    case WM_DESTROY:
      Destroy();
      return 0;
    case WM_SIZE: {
      RECT rect{};
      GetClientRect(hwnd, &rect);
      if (HWND view = ViewWindow()) {
        MoveWindow(view, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top, TRUE);
      }
      return 0;
    }
    case WM_ACTIVATE:
      if (HWND view = ViewWindow()) SetFocus(view);
      // The high word carries the minimized flag; only the low word says how activation changed.
      if (LOWORD(wparam) == WA_INACTIVE) Hide();
      return 0;
    case WM_KILLFOCUS:
      Hide();
      break;
    case WM_FONTCHANGE:
      if (flutter_controller_ && flutter_controller_->engine())
        flutter_controller_->engine()->ReloadSystemFonts();
      break;
    case WM_DPICHANGED: {
      const auto* suggested = reinterpret_cast<const RECT*>(lparam);
      SetWindowPos(hwnd, nullptr, suggested->left, suggested->top,
                   suggested->right - suggested->left, suggested->bottom - suggested->top,
                   SWP_NOZORDER | SWP_NOACTIVATE);
      return 0;
    }
    default:
      break;
  }
  return DefWindowProcW(hwnd, message, wparam, lparam);
}

}  // namespace xel_windows_traymgr
