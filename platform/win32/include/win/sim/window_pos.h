// Window placement, visibility, activation and focus, and the one simulated monitor
// (winuser.h). Placement is recorded in screen pixels; nothing is drawn.
#pragma once

#include "win/sim/base.h"
#include "win/sim/user.h"

struct RECT {
  LONG left;
  LONG top;
  LONG right;
  LONG bottom;
};
using LPRECT = RECT*;

struct MONITORINFO {
  DWORD cbSize;
  RECT rcMonitor;
  RECT rcWork;
  DWORD dwFlags;
};
using LPMONITORINFO = MONITORINFO*;

#define LOWORD(l) (static_cast<WORD>(static_cast<DWORD_PTR>(l) & 0xffff))
#define HIWORD(l) (static_cast<WORD>((static_cast<DWORD_PTR>(l) >> 16) & 0xffff))
#define MAKEWPARAM(l, h)                                         \
  (static_cast<WPARAM>(static_cast<DWORD>(static_cast<WORD>(l) | \
                                          (static_cast<DWORD>(static_cast<WORD>(h)) << 16))))

#define WM_SIZE 0x0005
#define WM_ACTIVATE 0x0006
#define WM_SETFOCUS 0x0007
#define WM_KILLFOCUS 0x0008
#define WM_FONTCHANGE 0x001D
#define WM_DPICHANGED 0x02E0

#define WA_INACTIVE 0
#define WA_ACTIVE 1
#define WA_CLICKACTIVE 2

#define GWL_STYLE (-16)
#define GWL_EXSTYLE (-20)

#define WS_EX_TOPMOST 0x00000008L
#define WS_EX_TOOLWINDOW 0x00000080L

#define CS_VREDRAW 0x0001
#define CS_HREDRAW 0x0002
#define COLOR_WINDOW 5
#define IDC_ARROW (reinterpret_cast<LPWSTR>(static_cast<ULONG_PTR>(32512)))

#define SW_HIDE 0
#define SW_SHOW 5

#define SWP_NOSIZE 0x0001
#define SWP_NOMOVE 0x0002
#define SWP_NOZORDER 0x0004
#define SWP_NOACTIVATE 0x0010

#define MONITOR_DEFAULTTONULL 0x00000000
#define MONITOR_DEFAULTTOPRIMARY 0x00000001
#define MONITOR_DEFAULTTONEAREST 0x00000002
#define MONITORINFOF_PRIMARY 0x00000001

WINSIM_API HCURSOR WINAPI LoadCursorW(HINSTANCE hInstance, LPCWSTR lpCursorName);
WINSIM_API HWND WINAPI FindWindowW(LPCWSTR lpClassName, LPCWSTR lpWindowName);

WINSIM_API BOOL WINAPI ShowWindow(HWND hWnd, int nCmdShow);
WINSIM_API BOOL WINAPI IsWindowVisible(HWND hWnd);
WINSIM_API BOOL WINAPI MoveWindow(HWND hWnd, int X, int Y, int nWidth, int nHeight, BOOL bRepaint);
WINSIM_API BOOL WINAPI SetWindowPos(HWND hWnd, HWND hWndInsertAfter, int X, int Y, int cx, int cy,
                                    UINT uFlags);
WINSIM_API BOOL WINAPI GetWindowRect(HWND hWnd, LPRECT lpRect);
WINSIM_API BOOL WINAPI GetClientRect(HWND hWnd, LPRECT lpRect);

// Activation and focus of the calling thread's windows; each change sends WM_ACTIVATE or
// WM_KILLFOCUS/WM_SETFOCUS to the windows involved.
WINSIM_API HWND WINAPI SetActiveWindow(HWND hWnd);
WINSIM_API HWND WINAPI GetActiveWindow();
WINSIM_API BOOL WINAPI SetForegroundWindow(HWND hWnd);
WINSIM_API HWND WINAPI GetForegroundWindow();
WINSIM_API HWND WINAPI SetFocus(HWND hWnd);
WINSIM_API HWND WINAPI GetFocus();

// The machine has one monitor with its origin at (0, 0).
WINSIM_API HMONITOR WINAPI MonitorFromPoint(POINT pt, DWORD dwFlags);
WINSIM_API BOOL WINAPI GetMonitorInfoW(HMONITOR hMonitor, LPMONITORINFO lpmi);
