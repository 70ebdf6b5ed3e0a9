// A second process on the service database, for the concurrency tests.
//   create <prefix> <count> <binary>   creates <prefix>0 .. <prefix>count-1; exit 0 when all did
//   start <name>                       prints the StartServiceW result (0 or the error number)
#include <cstdio>
#include <string>

#include "win/svc.h"

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  const std::string verb = argv[1];
  auto wide = [](const std::string& s) { return std::wstring(s.begin(), s.end()); };
  SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
  if (manager == nullptr) return 3;
  int rc = 0;
  if (verb == "create" && argc == 5) {
    const int count = std::stoi(argv[3]);
    for (int i = 0; i < count; ++i) {
      const std::wstring name = wide(argv[2] + std::to_string(i));
      SC_HANDLE s =
          CreateServiceW(manager, name.c_str(), nullptr, SERVICE_ALL_ACCESS,
                         SERVICE_WIN32_OWN_PROCESS, SERVICE_DEMAND_START, SERVICE_ERROR_NORMAL,
                         wide(argv[4]).c_str(), nullptr, nullptr, nullptr, nullptr, nullptr);
      if (s == nullptr) {
        rc = 1;
      } else {
        CloseServiceHandle(s);
      }
    }
  } else if (verb == "start") {
    SC_HANDLE s = OpenServiceW(manager, wide(argv[2]).c_str(), SERVICE_START);
    DWORD result = GetLastError();
    if (s != nullptr) {
      result = StartServiceW(s, 0, nullptr) ? 0 : GetLastError();
      CloseServiceHandle(s);
    }
    std::printf("%u\n", static_cast<unsigned>(result));
  } else {
    rc = 2;
  }
  CloseServiceHandle(manager);
  return rc;
}
