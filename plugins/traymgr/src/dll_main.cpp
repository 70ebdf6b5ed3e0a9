// The library's entry point keeps its own instance handle: the icon resources are loaded from it.
#include "module_instance.h"
#include "win/windows.h"

namespace xel_windows_traymgr {

HINSTANCE g_module_instance = nullptr;

}  // namespace xel_windows_traymgr

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD /*reason*/, LPVOID /*reserved*/) {
  if (xel_windows_traymgr::g_module_instance == nullptr) {
    xel_windows_traymgr::g_module_instance = instance;
  }
  return TRUE;
}
