// Start and stop routines of a driver's kernel service. The installer library exports them
// under these names; the service calls them for the callout driver "Redirex".
//
// Plain C linkage with the default (caller-cleans) convention, wide service names, so the
// 32-bit installer library can export these very functions.
#pragma once

#include <cwchar>

// The installer library's build sets this to export the routines.
#ifndef CALDRIX_API
#define CALDRIX_API
#endif

extern "C" {

// Starts `service_name` without arguments and returns without waiting for it to run.
// 1 when started or already running (1056); 0 when the manager or the service cannot be opened
// or the start fails otherwise. Prints nothing.
CALDRIX_API int StartDriver(const wchar_t* service_name);

// Sends SERVICE_CONTROL_STOP to `service_name` and returns without waiting for the stop.
// 1 when the stop request was accepted; 0 when the manager or the service cannot be opened
// or the control fails (also when the service is already stopped: error 1062).
// Failures to open the service or to control it are printed on standard output.
CALDRIX_API int StopDriver(const wchar_t* service_name);
}
