// Process snapshots and process handles of the simulated machine (tlhelp32.h and processthreads
// names, values and parameter order). A snapshot lists the calling process, the service
// processes the service manager started and the processes recorded in the machine's process
// table (winsim/processes.h).
#pragma once

#include "win/sim/base.h"

#define TH32CS_SNAPHEAPLIST 0x00000001
#define TH32CS_SNAPPROCESS 0x00000002
#define TH32CS_SNAPTHREAD 0x00000004
#define TH32CS_SNAPMODULE 0x00000008

struct PROCESSENTRY32W {
  DWORD dwSize;
  DWORD cntUsage;
  DWORD th32ProcessID;
  ULONG_PTR th32DefaultHeapID;
  DWORD th32ModuleID;
  DWORD cntThreads;
  DWORD th32ParentProcessID;
  LONG pcPriClassBase;
  DWORD dwFlags;
  WCHAR szExeFile[MAX_PATH];
};
using LPPROCESSENTRY32W = PROCESSENTRY32W*;

// Process access rights (winnt.h values).
#define PROCESS_TERMINATE 0x0001
#define PROCESS_VM_READ 0x0010
#define PROCESS_QUERY_INFORMATION 0x0400
#define PROCESS_QUERY_LIMITED_INFORMATION 0x1000
#define PROCESS_NAME_NATIVE 0x00000001
#define ERROR_NO_MORE_FILES 18L
#define ERROR_BAD_LENGTH 24L

// Only TH32CS_SNAPPROCESS is supported; other flags fail with ERROR_INVALID_PARAMETER.
WINSIM_API HANDLE WINAPI CreateToolhelp32Snapshot(DWORD dwFlags, DWORD th32ProcessID);
WINSIM_API BOOL WINAPI Process32FirstW(HANDLE hSnapshot, LPPROCESSENTRY32W lppe);
WINSIM_API BOOL WINAPI Process32NextW(HANDLE hSnapshot, LPPROCESSENTRY32W lppe);

// A process of another account opens for PROCESS_QUERY_LIMITED_INFORMATION only, unless the
// caller is elevated or SYSTEM; a process id no running process has fails with 87.
WINSIM_API HANDLE WINAPI OpenProcess(DWORD dwDesiredAccess, BOOL bInheritHandle, DWORD dwProcessId);
// The image path as Windows names it (a service's program from its binary path); flags 0 only.
WINSIM_API BOOL WINAPI QueryFullProcessImageNameW(HANDLE hProcess, DWORD dwFlags, LPWSTR lpExeName,
                                                  PDWORD lpdwSize);
