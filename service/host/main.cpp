// OrvaneService: run by the service control manager without arguments; with an argument it
// installs or removes itself as a Windows service.
#include <filesystem>
#include <system_error>

#include "command_line.h"
#include "executable_dir.h"
#include "service_log.h"
#include "service_main.h"
#include "service_names.h"
#include "win/svc.h"

namespace {

// The service cannot log without its Log folder; it ends before the dispatcher connects, and
// the service manager's start call fails.
int RunService() {
  const std::filesystem::path log_dir = ExecutableDir() / L"Log";
  std::error_code ec;
  std::filesystem::create_directories(log_dir, ec);
  if (!std::filesystem::is_directory(log_dir, ec)) return ERROR_PATH_NOT_FOUND;

  SetUpServiceLog(log_dir / L"VpnService.log");

  const SERVICE_TABLE_ENTRYW dispatch_table[] = {{const_cast<LPWSTR>(kServiceName), ServiceStart},
                                                 {nullptr, nullptr}};
  StartServiceCtrlDispatcherW(dispatch_table);
  return 0;
}

}  // namespace

int main(int argc, char* argv[]) {
  if (argc < 2) return RunService();
  return RunCommandLine(argv[1]);
}
