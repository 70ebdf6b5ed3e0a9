// Notification-area icons (shellapi.h) and registered window messages (winuser.h). The
// simulated shell keeps the icons in the machine document "notify_icons".
#pragma once

#include "win/sim/base.h"
#include "win/sim/user.h"

#define NIM_ADD 0x00000000
#define NIM_MODIFY 0x00000001
#define NIM_DELETE 0x00000002
#define NIM_SETFOCUS 0x00000003
#define NIM_SETVERSION 0x00000004

#define NIF_MESSAGE 0x00000001
#define NIF_ICON 0x00000002
#define NIF_TIP 0x00000004
#define NIF_STATE 0x00000008
#define NIF_INFO 0x00000010
#define NIF_GUID 0x00000020

#define NOTIFYICON_VERSION 3
#define NOTIFYICON_VERSION_4 4

// The layout of the x64 SDK, whose WCHAR is 2 bytes: cbSize is 976 there.
struct NOTIFYICONDATAW {
  DWORD cbSize;
  HWND hWnd;
  UINT uID;
  UINT uFlags;
  UINT uCallbackMessage;
  HICON hIcon;
  WCHAR szTip[128];
  DWORD dwState;
  DWORD dwStateMask;
  WCHAR szInfo[256];
  union {
    UINT uTimeout;
    UINT uVersion;
  };
  WCHAR szInfoTitle[64];
  DWORD dwInfoFlags;
  GUID guidItem;
  HICON hBalloonIcon;
};
using PNOTIFYICONDATAW = NOTIFYICONDATAW*;

// Icons are keyed by (hWnd, uID): NIM_ADD of a present key fails, NIM_MODIFY, NIM_DELETE and
// NIM_SETVERSION of a missing one fail.
WINSIM_API BOOL WINAPI Shell_NotifyIconW(DWORD dwMessage, PNOTIFYICONDATAW lpData);

// The same number for the same name (case-insensitive), from 0xC000 up.
WINSIM_API UINT WINAPI RegisterWindowMessageW(LPCWSTR lpString);
