// The library keeps no state, so its entry point has nothing to set up.
#include "win/windows.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }
