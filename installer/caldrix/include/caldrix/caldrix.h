// Caldrix: the installer's actions, a 32-bit DLL loaded by the installer host.
//
// Every export has plain C linkage, the caller-cleans convention (__cdecl) and an undecorated
// name; strings are wide. Service names, display names and paths are the installer's; none is
// fixed here. Nothing throws out of an export, and the actions write nothing to the log (the
// installer writes its own lines with WriteLog). Failures of the driver and permission actions
// are printed on standard output with GetLastError() ("OpenService failed!  Error = %d \n" ...).
// No threads, no locks; the only state is the log.
#pragma once

#include "installer/driver_control.h"  // StartDriver, StopDriver
#include "win/windows.h"

#ifndef CALDRIX_API
#define CALDRIX_API
#endif

extern "C" {

// Opens the installer log once per process: <LocalAppData>\Temp\TamrelVPN-<tag>-<yymmdd-HHMMSS>.txt
// (rolling, 1 MiB, 5 files, CR LF). Prints "log path: <path>". The tag is made safe for a file
// name (separators and ".." replaced). A later call prints its path and changes nothing.
CALDRIX_API void __cdecl InitLog(const wchar_t* tag);
// Prints "WriteLog"; once the log is open, writes `text` (null: "(null)") as one info record.
CALDRIX_API void __cdecl WriteLog(const wchar_t* text);

// Creates the kernel driver service (demand start, group "NDIS", dependency "TCPIP",
// LocalSystem), or changes only the binary path of an existing one. 1 done; 0 for a null
// argument or a failure.
CALDRIX_API int __cdecl InstallDriver(const wchar_t* service_name, const wchar_t* display_name,
                                      const wchar_t* binary_path);
// 1 deleted (removed once stopped) or absent (1060); 0 otherwise.
CALDRIX_API int __cdecl UninstallDriver(const wchar_t* service_name);
// 1 and *state = the current state (1 SERVICE_STOPPED .. 7 SERVICE_PAUSED); 0 on failure or for
// a null state pointer (state is written only on success).
CALDRIX_API int __cdecl QueryDriverStatus(const wchar_t* service_name, DWORD* state);

// Removes the service's persistent WFP objects: the provider's filters in the persistent
// sublayer, the provider's callouts, the sublayer, the provider, in one transaction. 0 success
// (also when there is nothing to remove), else the WFP code: a failed open, begin, enumeration
// or commit, a sublayer still in use (all rolled back), or the provider's delete (the rest
// committed).
CALDRIX_API DWORD __cdecl RemoveWfpObjects(void);

// 1 when Windows Installer knows a product related to the upgrade code ("{GUID}"), else 0.
CALDRIX_API int __cdecl IsProductInstalled(const wchar_t* upgrade_code);
// Grants interactive users start, stop and query of the service (kServiceSddl's DACL).
// 1 applied, 0 failed.
CALDRIX_API int __cdecl ModifyServicePermissions(const wchar_t* service_name);
// Creates an own-process, demand-start LocalSystem service, or changes only the binary path of
// an existing one; a path holding a blank is quoted. Always 1.
CALDRIX_API int __cdecl InstallService(const wchar_t* service_name, const wchar_t* display_name,
                                       const wchar_t* binary_path);
// Stops the service, waits while it reports STOP_PENDING (at most 30 polls of 1 s), deletes it.
// Always 1.
CALDRIX_API int __cdecl UninstallService(const wchar_t* service_name);
// 1 when a running process's image path equals `path` ignoring case, else 0.
CALDRIX_API int __cdecl IsProcessRunningByPath(const wchar_t* path);

}  // extern "C"

// Function types, one per export, for an installer host that loads the library at run time.
typedef void(__cdecl* PFN_InitLog)(const wchar_t*);
typedef void(__cdecl* PFN_WriteLog)(const wchar_t*);
typedef int(__cdecl* PFN_InstallDriver)(const wchar_t*, const wchar_t*, const wchar_t*);
typedef int(__cdecl* PFN_StartDriver)(const wchar_t*);
typedef int(__cdecl* PFN_StopDriver)(const wchar_t*);
typedef int(__cdecl* PFN_UninstallDriver)(const wchar_t*);
typedef int(__cdecl* PFN_QueryDriverStatus)(const wchar_t*, DWORD*);
typedef DWORD(__cdecl* PFN_RemoveWfpObjects)(void);
typedef int(__cdecl* PFN_IsProductInstalled)(const wchar_t*);
typedef int(__cdecl* PFN_ModifyServicePermissions)(const wchar_t*);
typedef int(__cdecl* PFN_InstallService)(const wchar_t*, const wchar_t*, const wchar_t*);
typedef int(__cdecl* PFN_UninstallService)(const wchar_t*);
typedef int(__cdecl* PFN_IsProcessRunningByPath)(const wchar_t*);
