// xel_windows_traymgr::XelTrayMenuWindow: the tray menu as a borderless, always-on-top popup
// hosting a second Flutter engine that runs the application's Dart code.
#pragma once

#include <flutter/flutter_view_controller.h>

#include <memory>
#include <string>

#include "xel_base_window.h"

namespace xel_windows_traymgr {

class XelTrayMenuWindow : public XelBaseWindow {
 public:
  // Builds the popup (hidden) and its engine; `geometry` is the JSON geometry text.
  explicit XelTrayMenuWindow(std::string geometry);
  ~XelTrayMenuWindow() override;
  XelTrayMenuWindow(const XelTrayMenuWindow&) = delete;
  XelTrayMenuWindow& operator=(const XelTrayMenuWindow&) = delete;

  bool Destroy() override;
  HWND GetHandle() override { return window_handle_; }

  bool Show();
  bool Hide();
  bool Move(int x, int y, int width, int height);
  bool SetPosition(const std::string& geometry);

  struct Geometry {
    int x;  // physical pixels
    int y;
    int w;  // logical pixels
    int h;
  };
  static Geometry ComputeInitialGeometry(const std::string& geometry, double scale);

  // Live objects; the window class exists while it is above 0.
  static int g_class_ref_count;

 private:
  static LRESULT CALLBACK WndProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);
  LRESULT MessageHandler(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);
  HWND ViewWindow();

  HWND window_handle_ = nullptr;
  std::unique_ptr<flutter::FlutterViewController> flutter_controller_;
  double scale_ = 1.0;
};

}  // namespace xel_windows_traymgr
