// Placement, visibility, activation and focus of windows, and the single monitor.
#include <string>

#include "user_state.h"
#include "win/sim/icons.h"

namespace {
using winsim::user::CallProc;
using winsim::user::UserState;
using winsim::user::WindowRecord;

// A sentinel handle for the one monitor.
HMONITOR const kPrimaryMonitor = reinterpret_cast<HMONITOR>(static_cast<std::uintptr_t>(0x10001));

// Places the window; sends WM_SIZE when its size changed, as DefWindowProc's handling of
// WM_WINDOWPOSCHANGED does.
BOOL Place(HWND hwnd, int x, int y, int width, int height, bool move, bool size) {
  // Reads and writes the record under the lock, then sends WM_SIZE with the lock released so the
  // procedure may call back into the window manager.
  UserState& state = UserState::Get();
  WNDPROC proc = nullptr;
  bool resized = false;
  int new_width = 0;
  int new_height = 0;
  {
    std::lock_guard lock(state.mutex());
    WindowRecord* window = state.FindWindow(hwnd);
    if (window == nullptr) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return FALSE;
    }
    RECT& r = window->rect;
    const int old_width = r.right - r.left;
    const int old_height = r.bottom - r.top;
    // A negative size counts as 0; without size the old size is kept, and without move the old
    // corner.
    new_width = size ? (width < 0 ? 0 : width) : old_width;
    new_height = size ? (height < 0 ? 0 : height) : old_height;
    const int left = move ? x : r.left;
    const int top = move ? y : r.top;
    r = winsim::user::WindowRectAt(left, top, new_width, new_height);
    // Read back after WindowRectAt so a far edge cut at INT_MAX gives the stored size: x
    // 2147483600 with width 254 stores a width of 47.
    new_width = r.right - r.left;
    new_height = r.bottom - r.top;
    // WM_SIZE is sent only when the stored size changed; a pure move sends nothing.
    resized = new_width != old_width || new_height != old_height;
    proc = window->proc;
  }
  if (resized) {
    // lParam packs the width into the low 16 bits and the height into the high 16, so a dimension
    // above 65535 is cut in the message only, not in the record.
    CallProc(
        proc, hwnd, WM_SIZE, 0,
        static_cast<LPARAM>((static_cast<DWORD>(new_height) << 16) | static_cast<WORD>(new_width)));
  }
  return TRUE;
}

// Swaps a held window (active or focus) and returns the previous one, or null when `hwnd` is
// not a window.
bool Swap(HWND UserState::*slot, HWND hwnd, HWND* previous, WNDPROC* old_proc, WNDPROC* new_proc) {
  // A null hwnd clears the slot and is no failure; only a non-null unknown handle fails. Both
  // procedures are read under the lock so the caller can send messages after it is released.
  UserState& state = UserState::Get();
  std::lock_guard lock(state.mutex());
  WindowRecord* window = hwnd != nullptr ? state.FindWindow(hwnd) : nullptr;
  if (hwnd != nullptr && window == nullptr) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return false;
  }
  *previous = state.*slot;
  // A previous holder that no longer exists yields a null old_proc, so no message is sent to it.
  WindowRecord* old_window = *previous != nullptr ? state.FindWindow(*previous) : nullptr;
  *old_proc = old_window != nullptr ? old_window->proc : nullptr;
  *new_proc = window != nullptr ? window->proc : nullptr;
  state.*slot = hwnd;
  return true;
}

}  // namespace

WINSIM_API HCURSOR WINAPI LoadCursorW(HINSTANCE /*hInstance*/, LPCWSTR lpCursorName) {
  // System cursors are shared handles; the id is enough to tell them apart here.
  if (!IS_INTRESOURCE(lpCursorName)) return nullptr;
  // IS_INTRESOURCE ids fit in 16 bits, so setting this bit keeps each id distinct and the handle
  // non-null; a string name yields null.
  return reinterpret_cast<HCURSOR>(reinterpret_cast<ULONG_PTR>(lpCursorName) | 0x20000);
}

WINSIM_API HWND WINAPI FindWindowW(LPCWSTR lpClassName, LPCWSTR lpWindowName) {
  UserState& state = UserState::Get();
  std::lock_guard lock(state.mutex());
  // A null class or title matches any, so FindWindowW(nullptr, nullptr) returns the oldest
  // top-level window.
  return state.FindTopLevel(lpClassName, lpWindowName);
}

WINSIM_API BOOL WINAPI ShowWindow(HWND hWnd, int nCmdShow) {
  UserState& state = UserState::Get();
  std::lock_guard lock(state.mutex());
  WindowRecord* window = state.FindWindow(hWnd);
  if (window == nullptr) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  const bool was_visible = window->visible;
  // Any command other than SW_HIDE shows the window; the style bit follows the flag so GWL_STYLE
  // agrees, and the result is the visibility before the call.
  window->visible = nCmdShow != SW_HIDE;
  if (window->visible) {
    window->style |= WS_VISIBLE;
  } else {
    window->style &= ~static_cast<DWORD>(WS_VISIBLE);
  }
  return was_visible ? TRUE : FALSE;
}

WINSIM_API BOOL WINAPI IsWindowVisible(HWND hWnd) {
  UserState& state = UserState::Get();
  std::lock_guard lock(state.mutex());
  WindowRecord* window = state.FindWindow(hWnd);
  // An unknown handle reads as not visible, with no error set.
  return window != nullptr && window->visible ? TRUE : FALSE;
}

WINSIM_API BOOL WINAPI MoveWindow(HWND hWnd, int X, int Y, int nWidth, int nHeight,
                                  BOOL /*bRepaint*/) {
  // Both position and size change; bRepaint is ignored.
  return Place(hWnd, X, Y, nWidth, nHeight, true, true);
}

WINSIM_API BOOL WINAPI SetWindowPos(HWND hWnd, HWND /*hWndInsertAfter*/, int X, int Y, int cx,
                                    int cy, UINT uFlags) {
  // hWndInsertAfter is ignored; SWP_NOMOVE and SWP_NOSIZE choose which of position and size stay.
  return Place(hWnd, X, Y, cx, cy, (uFlags & SWP_NOMOVE) == 0, (uFlags & SWP_NOSIZE) == 0);
}

WINSIM_API BOOL WINAPI GetWindowRect(HWND hWnd, LPRECT lpRect) {
  UserState& state = UserState::Get();
  std::lock_guard lock(state.mutex());
  WindowRecord* window = state.FindWindow(hWnd);
  if (window == nullptr || lpRect == nullptr) {
    // An unknown window takes precedence over a null output pointer when choosing the error.
    SetLastError(window == nullptr ? ERROR_INVALID_WINDOW_HANDLE : ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  *lpRect = window->rect;
  return TRUE;
}

// Windows here have no frame: the client area is the whole window.
WINSIM_API BOOL WINAPI GetClientRect(HWND hWnd, LPRECT lpRect) {
  RECT rect{};
  if (!GetWindowRect(hWnd, &rect)) return FALSE;
  *lpRect = RECT{0, 0, rect.right - rect.left, rect.bottom - rect.top};
  return TRUE;
}

WINSIM_API HWND WINAPI SetActiveWindow(HWND hWnd) {
  HWND previous = nullptr;
  WNDPROC old_proc = nullptr;
  WNDPROC new_proc = nullptr;
  // Swap fails only for a non-null unknown handle; passing null clears activation.
  if (!Swap(&UserState::active, hWnd, &previous, &old_proc, &new_proc)) return nullptr;
  // Activating the already active window sends nothing.
  if (previous == hWnd) return previous;
  // The previously active window hears WA_INACTIVE with the new one in lParam before the new one
  // hears WA_ACTIVE with the previous one.
  if (old_proc != nullptr) {
    CallProc(old_proc, previous, WM_ACTIVATE, MAKEWPARAM(WA_INACTIVE, 0),
             reinterpret_cast<LPARAM>(hWnd));
  }
  if (new_proc != nullptr) {
    CallProc(new_proc, hWnd, WM_ACTIVATE, MAKEWPARAM(WA_ACTIVE, 0),
             reinterpret_cast<LPARAM>(previous));
  }
  return previous;
}

WINSIM_API HWND WINAPI GetActiveWindow() {
  UserState& state = UserState::Get();
  std::lock_guard lock(state.mutex());
  return state.active;
}

WINSIM_API BOOL WINAPI SetForegroundWindow(HWND hWnd) {
  UserState& state = UserState::Get();
  std::lock_guard lock(state.mutex());
  // Only the handle is recorded: no messages are sent, and an unknown handle returns FALSE without
  // setting the last error.
  if (state.FindWindow(hWnd) == nullptr) return FALSE;
  state.foreground = hWnd;
  return TRUE;
}

WINSIM_API HWND WINAPI GetForegroundWindow() {
  UserState& state = UserState::Get();
  std::lock_guard lock(state.mutex());
  return state.foreground;
}

WINSIM_API HWND WINAPI SetFocus(HWND hWnd) {
  HWND previous = nullptr;
  WNDPROC old_proc = nullptr;
  WNDPROC new_proc = nullptr;
  // Same order as activation: the old focus gets WM_KILLFOCUS, then the new one WM_SETFOCUS, each
  // with the other window in wParam.
  if (!Swap(&UserState::focus, hWnd, &previous, &old_proc, &new_proc)) return nullptr;
  if (previous == hWnd) return previous;
  if (old_proc != nullptr) {
    CallProc(old_proc, previous, WM_KILLFOCUS, reinterpret_cast<WPARAM>(hWnd), 0);
  }
  if (new_proc != nullptr) {
    CallProc(new_proc, hWnd, WM_SETFOCUS, reinterpret_cast<WPARAM>(previous), 0);
  }
  return previous;
}

WINSIM_API HWND WINAPI GetFocus() {
  UserState& state = UserState::Get();
  std::lock_guard lock(state.mutex());
  return state.focus;
}

WINSIM_API HMONITOR WINAPI MonitorFromPoint(POINT pt, DWORD dwFlags) {
  // The screen spans from 0, 0 up to, but not including, the SM_CXSCREEN and SM_CYSCREEN extents.
  const bool inside = pt.x >= 0 && pt.y >= 0 && pt.x < GetSystemMetrics(SM_CXSCREEN) &&
                      pt.y < GetSystemMetrics(SM_CYSCREEN);
  // Only MONITOR_DEFAULTTONULL yields null for a point off the screen; every other flag falls back
  // to the one monitor.
  if (!inside && dwFlags == MONITOR_DEFAULTTONULL) return nullptr;
  return kPrimaryMonitor;
}

WINSIM_API BOOL WINAPI GetMonitorInfoW(HMONITOR hMonitor, LPMONITORINFO lpmi) {
  // Only the handle from MonitorFromPoint is accepted, and cbSize must cover at least MONITORINFO,
  // so a larger structure's size passes too.
  if (hMonitor != kPrimaryMonitor || lpmi == nullptr || lpmi->cbSize < sizeof(MONITORINFO)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  lpmi->rcMonitor = RECT{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
  // The work area shares the monitor's corner at 0, 0 and takes its size from the full-screen
  // metrics.
  lpmi->rcWork = RECT{0, 0, GetSystemMetrics(SM_CXFULLSCREEN), GetSystemMetrics(SM_CYFULLSCREEN)};
  lpmi->dwFlags = MONITORINFOF_PRIMARY;
  return TRUE;
}
