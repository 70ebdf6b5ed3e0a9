// caldrix_host <Caldrix library> <export> [argument...] [-- <export> [argument...]]...
// Plays the installer host: loads the installer library at run time, as the installer does,
// and calls its exports in order within one process (so InitLog's log takes the WriteLog
// records that follow). Prints "<export> -> <result>" after each call; exits 1 when the
// library or an export is missing or the arguments do not fit.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "caldrix/caldrix.h"
#include "win/windows.h"

namespace {

std::wstring Wide(const std::string& text) {
  const int size = MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(size > 0 ? size : 1), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, wide.data(), size);
  wide.resize(wide.size() - 1);
  return wide;
}

template <class Fn>
Fn Export(HMODULE library, const char* name) {
  // Through the generic function type, which converts to any other without a warning.
  return reinterpret_cast<Fn>(reinterpret_cast<void (*)()>(GetProcAddress(library, name)));
}

// One call; false when the export is unknown, missing or given the wrong number of arguments.
bool Call(HMODULE library, const std::string& name, const std::vector<std::wstring>& a) {
  const char* n = name.c_str();
  auto arity = [&](std::size_t count) { return a.size() == count; };
  long long result = 0;
  bool known = true;
  if (name == "InitLog" && arity(1)) {
    auto fn = Export<PFN_InitLog>(library, n);
    if (!fn) return false;
    fn(a[0].c_str());
    std::printf("%s -> done\n", n);
    return true;
  } else if (name == "WriteLog" && arity(1)) {
    auto fn = Export<PFN_WriteLog>(library, n);
    if (!fn) return false;
    fn(a[0].c_str());
    std::printf("%s -> done\n", n);
    return true;
  } else if ((name == "InstallDriver" || name == "InstallService") && arity(3)) {
    auto fn = Export<PFN_InstallDriver>(library, n);
    if (!fn) return false;
    result = fn(a[0].c_str(), a[1].c_str(), a[2].c_str());
  } else if ((name == "StartDriver" || name == "StopDriver" || name == "UninstallDriver" ||
              name == "IsProductInstalled" || name == "ModifyServicePermissions" ||
              name == "UninstallService" || name == "IsProcessRunningByPath") &&
             arity(1)) {
    auto fn = Export<PFN_StartDriver>(library, n);
    if (!fn) return false;
    result = fn(a[0].c_str());
  } else if (name == "QueryDriverStatus" && arity(1)) {
    auto fn = Export<PFN_QueryDriverStatus>(library, n);
    if (!fn) return false;
    DWORD state = 0;
    result = fn(a[0].c_str(), &state);
    std::printf("%s -> %lld, state %u\n", n, result, static_cast<unsigned>(state));
    return true;
  } else if (name == "RemoveWfpObjects" && arity(0)) {
    auto fn = Export<PFN_RemoveWfpObjects>(library, n);
    if (!fn) return false;
    result = fn();
  } else {
    known = false;
  }
  if (!known) return false;
  std::printf("%s -> %lld\n", n, result);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: caldrix_host <library> <export> [argument...] [-- ...]\n");
    return 1;
  }
  HMODULE library = LoadLibraryW(Wide(argv[1]).c_str());
  if (library == nullptr) {
    std::fprintf(stderr, "caldrix_host: cannot load %s (%u)\n", argv[1],
                 static_cast<unsigned>(GetLastError()));
    return 1;
  }
  int status = 0;
  for (int i = 2; i < argc && status == 0;) {
    const std::string name = argv[i++];
    std::vector<std::wstring> args;
    while (i < argc && std::strcmp(argv[i], "--") != 0) args.push_back(Wide(argv[i++]));
    if (i < argc) ++i;  // the separator
    std::fflush(stdout);
    if (!Call(library, name, args)) {
      std::fprintf(stderr, "caldrix_host: no export %s taking %zu arguments\n", name.c_str(),
                   args.size());
      status = 1;
    }
    std::fflush(stdout);
  }
  FreeLibrary(library);
  return status;
}
