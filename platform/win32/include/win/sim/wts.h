// Remote Desktop Services session functions of the simulated machine (wtsapi32.h, and
// WTSGetActiveConsoleSessionId of winbase.h). Sessions live in the machine document "sessions";
// tests set them through winsim/sessions.h.
#pragma once

#include "win/sim/base.h"

#ifndef ERROR_CTX_WINSTATION_NOT_FOUND
#define ERROR_CTX_WINSTATION_NOT_FOUND 7022L
#endif

#define WTS_CURRENT_SERVER_HANDLE (static_cast<HANDLE>(nullptr))

enum WTS_CONNECTSTATE_CLASS {
  WTSActive,
  WTSConnected,
  WTSConnectQuery,
  WTSShadow,
  WTSDisconnected,
  WTSIdle,
  WTSListen,
  WTSReset,
  WTSDown,
  WTSInit
};

struct WTS_SESSION_INFOW {
  DWORD SessionId;
  LPWSTR pWinStationName;
  WTS_CONNECTSTATE_CLASS State;
};
using PWTS_SESSION_INFOW = WTS_SESSION_INFOW*;

// The session attached to the physical console, or 0xFFFFFFFF when none is.
WINSIM_API DWORD WINAPI WTSGetActiveConsoleSessionId(void);
// Only the local system account may ask (ERROR_PRIVILEGE_NOT_HELD otherwise). No such session:
// ERROR_CTX_WINSTATION_NOT_FOUND; nobody logged on in it: ERROR_NO_TOKEN. Close the token with
// CloseHandle.
WINSIM_API BOOL WINAPI WTSQueryUserToken(ULONG SessionId, PHANDLE phToken);
// Only the local server (WTS_CURRENT_SERVER_HANDLE), Reserved 0 and Version 1.
WINSIM_API BOOL WINAPI WTSEnumerateSessionsW(HANDLE hServer, DWORD Reserved, DWORD Version,
                                             PWTS_SESSION_INFOW* ppSessionInfo, DWORD* pCount);
WINSIM_API void WINAPI WTSFreeMemory(PVOID pMemory);
