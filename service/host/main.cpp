// OrvaneService: run by the service control manager without arguments; with an argument it
// installs or removes itself as a Windows service.
#include <chrono>
#include <string>

#include "command_line.h"
#include "executable_dir.h"
#include "files/files.h"
#include "files/path.h"
#include "ping/ping_threads.h"
#include "service_log.h"
#include "service_main.h"
#include "service_names.h"
#include "win/svc.h"
#include "win/windows.h"

namespace {

// The service cannot log without its Log folder; it ends before the dispatcher connects, and
// the service manager's start call fails.
int RunService() {
  const std::wstring executable_dir = ExecutableDir();
  if (executable_dir.empty()) return ERROR_PATH_NOT_FOUND;
  const std::wstring log_dir = common::path::Join(executable_dir, L"Log");
  common::file::CreateFolders(log_dir);
  if (!common::file::IsFolder(log_dir)) return ERROR_PATH_NOT_FOUND;

  SetUpServiceLog(common::path::Join(log_dir, L"VpnService.log"));

  const SERVICE_TABLE_ENTRYW dispatch_table[] = {{const_cast<LPWSTR>(kServiceName), ServiceStart},
                                                 {nullptr, nullptr}};
  StartServiceCtrlDispatcherW(dispatch_table);
  // A ping thread the stop gave up on would log or call the user interface while exit destroys
  // both: end the process without the exit-time destructors, as Windows would end its threads.
  if (!vpn::ping::PingThreads::Instance().StopAndWait(std::chrono::milliseconds(0))) ExitProcess(0);
  return 0;
}

}  // namespace

int main(int argc, char* argv[]) {
  if (argc < 2) return RunService();
  return RunCommandLine(argv[1]);
}
