// A process for the module tests: an executable static made before main calls into a library
// that main loads with LoadLibraryW, from its destructor at exit. On Windows the library's own
// statics are still there then. With the argument "free" main unloads the library itself.
#include <cstdio>
#include <cstring>
#include <string>

#include "win/windows.h"

namespace {

using AliveFn = int (*)();
AliveFn module_static_alive = nullptr;

struct ExecutableStatic {
  ~ExecutableStatic() {
    if (module_static_alive != nullptr) {
      std::printf("executable static: module static %s\n",
                  module_static_alive() != 0 ? "alive" : "gone");
    }
  }
};
ExecutableStatic executable_static;

}  // namespace

int main(int argc, char* argv[]) {
  // A bare name: the library beside the executable is found first.
  const std::string name = WINSIM_TEST_MODULE_NAME;
  HMODULE module = LoadLibraryW(std::wstring(name.begin(), name.end()).c_str());
  if (module == nullptr) return 2;
  module_static_alive = reinterpret_cast<AliveFn>(
      reinterpret_cast<void (*)()>(GetProcAddress(module, "WinsimTestModuleStaticAlive")));
  std::printf("loaded\n");
  if (argc > 1 && std::strcmp(argv[1], "free") == 0) {
    module_static_alive = nullptr;
    FreeLibrary(module);
    std::printf("freed\n");
  }
  return 0;
}
