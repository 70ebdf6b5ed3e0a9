/*
 * Handles the single console argument of the service executable. RunCommandLine matches it against
 * install, remove, start and stop, ignoring ASCII case, and dispatches. Install registers this
 * executable, by its quoted module path, as a demand-start own-process service. Remove asks the
 * service to stop, polls until it leaves STOP_PENDING, then deletes it. Each step prints its
 * outcome or the Win32 error number to stdout rather than returning it.
 */
#include "command_line.h"

#include <array>
#include <cstdio>
#include <string>
#include <string_view>

#include "installer/sc_handle.h"
#include "service_names.h"
#include "win/svc.h"
#include "win/windows.h"

namespace {

using installer::ScHandle;

constexpr DWORD kModulePathLength = 512;

// Only A to Z are folded, by adding 32; for example 'I' (73) becomes 'i' (105). Other bytes,
// including non-ASCII ones, must match exactly, and strings of different lengths never match.
bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// GetLastError's DWORD is cast to int so it fits printf's %d.
int LastError() { return static_cast<int>(GetLastError()); }

void InstallService() {
  std::array<wchar_t, kModulePathLength> module_path{};
  if (GetModuleFileNameW(nullptr, module_path.data(), kModulePathLength) == 0) {
    std::printf("GetModuleFileName() error - %d\n", LastError());
    return;
  }
  ScHandle manager(
      OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT | SC_MANAGER_CREATE_SERVICE));
  if (!manager) {
    std::printf("OpenSCManager failed - %d\n", LastError());
    return;
  }
  // The path is quoted so that the service manager reads a folder containing blanks as one
  // executable path.
  std::wstring binary_path(1, L'"');
  binary_path += module_path.data();
  binary_path += L'"';
  ScHandle service(CreateServiceW(manager.get(), kServiceName, kServiceDisplayName,
                                  SERVICE_QUERY_STATUS, SERVICE_WIN32_OWN_PROCESS,
                                  SERVICE_DEMAND_START, SERVICE_ERROR_NORMAL, binary_path.c_str(),
                                  nullptr, nullptr, L"", nullptr, nullptr));
  if (service) {
    std::printf("%ls installed.\n", kServiceDisplayName);
  } else {
    std::printf("CreateService failed - %d\n", LastError());
  }
}

void RemoveService() {
  ScHandle manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
  if (!manager) {
    std::printf("OpenSCManager failed - %d\n", LastError());
    return;
  }
  ScHandle service(
      OpenServiceW(manager.get(), kServiceName, DELETE | SERVICE_STOP | SERVICE_QUERY_STATUS));
  if (!service) {
    std::printf("OpenService failed - %d\n", LastError());
    return;
  }
  SERVICE_STATUS status{};
  // When the stop request fails, for example because the service is not running, the code goes
  // straight to deletion.
  if (ControlService(service.get(), SERVICE_CONTROL_STOP, &status)) {
    std::printf("Stopping %ls.", kServiceDisplayName);
    std::fflush(stdout);
    Sleep(1000);
    // The loop polls once a second and also ends if the query fails, leaving the last status that
    // was read.
    while (QueryServiceStatus(service.get(), &status) &&
           status.dwCurrentState == SERVICE_STOP_PENDING) {
      std::printf(".");
      std::fflush(stdout);
      Sleep(1000);
    }
    if (status.dwCurrentState == SERVICE_STOPPED) {
      std::printf("\n%ls stopped.\n", kServiceDisplayName);
    } else {
      std::printf("\n%ls failed to stop.\n", kServiceDisplayName);
    }
  }
  // Deletion is tried even when the stop failed or timed out.
  if (DeleteService(service.get())) {
    std::printf("%ls removed.\n", kServiceDisplayName);
  } else {
    std::printf("DeleteService failed - %d\n", LastError());
  }
}

void PrintUsage() {
  std::printf("usage: EXEC install     install service\n");
  std::printf("usage: EXEC remove      uninstall service\n");
  std::printf("usage: EXEC start       start service\n");
  std::printf("usage: EXEC stop        stop service\n");
}

}  // namespace

// Only the first argument is read, and the result is always 0 whatever each step printed.
int RunCommandLine(const char* word) {
  const std::string_view command(word);
  if (EqualsIgnoringAsciiCase(command, "install")) {
    InstallService();
  } else if (EqualsIgnoringAsciiCase(command, "remove")) {
    RemoveService();
  } else if (EqualsIgnoringAsciiCase(command, "start") ||
             EqualsIgnoringAsciiCase(command, "stop")) {
    // Accepted; the service manager starts and stops the service.
  } else {
    PrintUsage();
  }
  return 0;
}
