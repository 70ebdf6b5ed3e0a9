// OrvaneService: run by the service control manager without arguments; with an argument it
// installs or removes itself as a Windows service.
#include <string>

#include "command_line.h"
#include "executable_dir.h"
#include "files/files.h"
#include "files/path.h"
#include "service_log.h"
#include "service_main.h"
#include "service_names.h"
#include "win/svc.h"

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
  return 0;
}

}  // namespace

int main(int argc, char* argv[]) {
  if (argc < 2) return RunService();
  return RunCommandLine(argv[1]);
}
