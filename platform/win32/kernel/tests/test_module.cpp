// Loaded by the module tests through LoadLibraryW. Its entry point appends each reason to the
// environment variable WINSIM_TEST_MODULE_CALLS ("A" attach, "D" detach) and refuses the attach
// while WINSIM_TEST_MODULE_REFUSE is set.
#include <cstdlib>
#include <string>

#include "win/windows.h"

extern "C" __attribute__((visibility("default"))) int WinsimTestModuleAnswer() { return 42; }

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
  const char* calls = std::getenv("WINSIM_TEST_MODULE_CALLS");
  std::string text = calls ? calls : "";
  text += reason == DLL_PROCESS_ATTACH ? "A" : reason == DLL_PROCESS_DETACH ? "D" : "?";
  setenv("WINSIM_TEST_MODULE_CALLS", text.c_str(), 1);
  return reason == DLL_PROCESS_ATTACH && std::getenv("WINSIM_TEST_MODULE_REFUSE") ? FALSE : TRUE;
}
