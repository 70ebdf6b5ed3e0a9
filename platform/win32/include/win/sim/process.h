// Processes of the simulated machine (processthreadsapi.h): CreateProcessW, waitable process
// handles and exit codes. Declared with the real names, parameter order and values.
#pragma once

#include "win/sim/base.h"

#define CREATE_NO_WINDOW 0x08000000u
#define STILL_ACTIVE 259u

struct STARTUPINFOW {
  DWORD cb;
  LPWSTR lpReserved;
  LPWSTR lpDesktop;
  LPWSTR lpTitle;
  DWORD dwX;
  DWORD dwY;
  DWORD dwXSize;
  DWORD dwYSize;
  DWORD dwXCountChars;
  DWORD dwYCountChars;
  DWORD dwFillAttribute;
  DWORD dwFlags;
  WORD wShowWindow;
  WORD cbReserved2;
  LPBYTE lpReserved2;
  HANDLE hStdInput;
  HANDLE hStdOutput;
  HANDLE hStdError;
};
using LPSTARTUPINFOW = STARTUPINFOW*;

struct PROCESS_INFORMATION {
  HANDLE hProcess;
  HANDLE hThread;
  DWORD dwProcessId;
  DWORD dwThreadId;
};
using LPPROCESS_INFORMATION = PROCESS_INFORMATION*;

// The program is lpApplicationName, or else the first word of lpCommandLine (quoted or up to a
// blank); the command line is split into the program's arguments by Windows' rules. The new
// process gets this process's environment (lpEnvironment must be null here) and runs in
// lpCurrentDirectory or this process's folder. Creation flags: 0 or CREATE_NO_WINDOW. Handles
// of this machine are never inherited by a new process. The process handle is signalled when
// the process ends, the thread handle with it; closing either does not end the process.
WINSIM_API BOOL WINAPI CreateProcessW(LPCWSTR lpApplicationName, LPWSTR lpCommandLine,
                                      LPSECURITY_ATTRIBUTES lpProcessAttributes,
                                      LPSECURITY_ATTRIBUTES lpThreadAttributes,
                                      BOOL bInheritHandles, DWORD dwCreationFlags,
                                      LPVOID lpEnvironment, LPCWSTR lpCurrentDirectory,
                                      LPSTARTUPINFOW lpStartupInfo,
                                      LPPROCESS_INFORMATION lpProcessInformation);
// STILL_ACTIVE while the process runs; its exit code once it has ended.
WINSIM_API BOOL WINAPI GetExitCodeProcess(HANDLE hProcess, LPDWORD lpExitCode);
