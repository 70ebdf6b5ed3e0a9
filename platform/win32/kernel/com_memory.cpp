// COM task memory: the allocator behind texts that shell functions return.
#include <cstdlib>

#include "win/windows.h"

WINSIM_API LPVOID WINAPI CoTaskMemAlloc(SIZE_T cb) {
  // A zero-byte request still yields a distinct block, as the COM allocator does.
  return std::malloc(cb == 0 ? 1 : cb);
}

WINSIM_API void WINAPI CoTaskMemFree(LPVOID pv) { std::free(pv); }
