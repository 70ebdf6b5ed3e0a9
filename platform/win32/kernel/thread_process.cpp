// Last error, thread and process ids, sleeping, the tick count and process exit.
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "win/windows.h"

namespace {
// One per thread, shared by every module of the process because this library is loaded once.
thread_local DWORD last_error = ERROR_SUCCESS;
}  // namespace

WINSIM_API DWORD WINAPI GetLastError(void) { return last_error; }

WINSIM_API void WINAPI SetLastError(DWORD dwErrCode) { last_error = dwErrCode; }

WINSIM_API DWORD WINAPI GetCurrentThreadId(void) { return static_cast<DWORD>(::gettid()); }

WINSIM_API DWORD WINAPI GetCurrentProcessId(void) { return static_cast<DWORD>(::getpid()); }

WINSIM_API void WINAPI Sleep(DWORD dwMilliseconds) {
  if (dwMilliseconds == INFINITE) {
    for (;;) std::this_thread::sleep_for(std::chrono::hours(24));
  }
  if (dwMilliseconds == 0) {
    std::this_thread::yield();
    return;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(dwMilliseconds));
}

WINSIM_API ULONGLONG WINAPI GetTickCount64(void) {
  // Milliseconds since the system started, suspended time included, as Windows counts.
  timespec now{};
  ::clock_gettime(CLOCK_BOOTTIME, &now);
  return static_cast<ULONGLONG>(now.tv_sec) * 1000u +
         static_cast<ULONGLONG>(now.tv_nsec) / 1000000u;
}

WINSIM_API void WINAPI ExitProcess(UINT uExitCode) {
  // ExitProcess does not run the executable's C++ exit-time code; buffered stdio still reaches
  // its files, as the C runtime's own detach step flushes it on Windows.
  std::fflush(nullptr);
  std::_Exit(static_cast<int>(uExitCode));
}
