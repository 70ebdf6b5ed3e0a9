// COM task memory (objbase.h): what shell functions hand out and callers free.
#pragma once

#include "win/sim/base.h"

WINSIM_API LPVOID WINAPI CoTaskMemAlloc(SIZE_T cb);
WINSIM_API void WINAPI CoTaskMemFree(LPVOID pv);
