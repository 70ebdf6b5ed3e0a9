// Loaded by the module tests through LoadLibraryW. Its entry point appends each reason to the
// environment variable WINSIM_TEST_MODULE_CALLS ("A" attach, "D" detach) and refuses the attach
// while WINSIM_TEST_MODULE_REFUSE is set. With WINSIM_TEST_MODULE_PRINT set it also prints its
// detach and the end of its static object, for the exit-order probe.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "win/windows.h"

namespace {

bool Printing() { return std::getenv("WINSIM_TEST_MODULE_PRINT") != nullptr; }

bool module_static_alive = false;

// A static object of the library, with a heap part as real ones have.
struct ModuleStatic {
  ModuleStatic() : name(new std::string("module static")) { module_static_alive = true; }
  ~ModuleStatic() {
    if (Printing()) std::printf("%s destroyed\n", name->c_str());
    delete name;
    module_static_alive = false;
  }
  std::string* name;
};
ModuleStatic module_static;

}  // namespace

extern "C" __attribute__((visibility("default"))) int WinsimTestModuleAnswer() { return 42; }

// 1 while the library's static object lives.
extern "C" __attribute__((visibility("default"))) int WinsimTestModuleStaticAlive() {
  return module_static_alive ? 1 : 0;
}

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID reserved) {
  const char* calls = std::getenv("WINSIM_TEST_MODULE_CALLS");
  std::string text = calls ? calls : "";
  text += reason == DLL_PROCESS_ATTACH ? "A" : reason == DLL_PROCESS_DETACH ? "D" : "?";
  setenv("WINSIM_TEST_MODULE_CALLS", text.c_str(), 1);
  if (reason == DLL_PROCESS_DETACH && Printing()) {
    std::printf("module detach%s\n", reserved != nullptr ? " at process exit" : "");
  }
  return reason == DLL_PROCESS_ATTACH && std::getenv("WINSIM_TEST_MODULE_REFUSE") ? FALSE : TRUE;
}
