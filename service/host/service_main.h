// The service's life cycle under the service control manager.
#pragma once

#include "win/svc.h"

// Service main function given to the dispatcher: brings up crash reports, the leaf binding and
// the loopback RPC server, reports RUNNING and blocks until a stop has run.
VOID WINAPI ServiceStart(DWORD argc, LPWSTR* argv);

// Control handler, registered as "MonSvc": runs the stop sequence on STOP and SHUTDOWN and
// re-reports the current status for every control.
DWORD WINAPI ServiceCtrlHandler(DWORD control, DWORD event_type, LPVOID event_data, LPVOID context);

// Polls `stop_event` once a second and returns 0 once it is set.
DWORD ServiceStopWatcher(HANDLE stop_event);

// Exit code reported when the RPC port cannot be bound: WSAEADDRINUSE.
inline constexpr DWORD kRpcPortNotAvailable = 10048;
