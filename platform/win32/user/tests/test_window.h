// A window class whose procedure records what it receives, for the window manager's tests.
#pragma once

#include <string>
#include <vector>

#include "win/user.h"

namespace winsim::user::testing {

struct Received {
  HWND hwnd;
  UINT message;
  WPARAM wparam;
  LPARAM lparam;
  DWORD thread;
};

// Messages seen by every window of the recording class, in arrival order.
inline std::vector<Received>& Log() {
  static std::vector<Received> log;
  return log;
}

inline LRESULT CALLBACK RecordingProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  Log().push_back({hwnd, message, wparam, lparam, GetCurrentThreadId()});
  if (message == WM_USER + 7) return 77;
  return DefWindowProcW(hwnd, message, wparam, lparam);
}

// Registers the recording class under a name of its own for one test and removes it after.
class RecordingClass {
 public:
  explicit RecordingClass(std::wstring name) : name_(std::move(name)) {
    Log().clear();
    WNDCLASSW wc{};
    wc.lpfnWndProc = RecordingProc;
    wc.lpszClassName = name_.c_str();
    atom_ = RegisterClassW(&wc);
  }
  ~RecordingClass() { UnregisterClassW(name_.c_str(), nullptr); }
  LPCWSTR name() const { return name_.c_str(); }
  ATOM atom() const { return atom_; }
  HWND Create(HWND parent = nullptr, DWORD style = 0, void* param = nullptr) const {
    return CreateWindowExW(0, name_.c_str(), L"", style, 0, 0, 10, 10, parent, nullptr, nullptr,
                           param);
  }

 private:
  std::wstring name_;
  ATOM atom_ = 0;
};

}  // namespace winsim::user::testing
