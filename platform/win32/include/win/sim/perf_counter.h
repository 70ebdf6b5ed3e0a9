// The performance counter (profileapi.h): the machine's steady clock. Tests may hold it still
// and move it on (winsim/steady_clock.h).
#pragma once

#include "win/sim/base.h"

union LARGE_INTEGER {
  struct {
    DWORD LowPart;
    LONG HighPart;
  };
  LONGLONG QuadPart;
};
using PLARGE_INTEGER = LARGE_INTEGER*;

WINSIM_API BOOL WINAPI QueryPerformanceCounter(LARGE_INTEGER* lpPerformanceCount);
WINSIM_API BOOL WINAPI QueryPerformanceFrequency(LARGE_INTEGER* lpFrequency);
