// winsim sc: list, query, start, stop and delete services through the service manager's API,
// as the calling user; a failure prints the Windows error number and exits with 1.
#include <cstdio>
#include <string>

#include "commands.h"
#include "text.h"
#include "win/svc.h"
#include "winsim/scm_hooks.h"

namespace winsim::cli {
namespace {

const char* StateName(DWORD state) {
  switch (state) {
    case SERVICE_STOPPED:
      return "STOPPED";
    case SERVICE_START_PENDING:
      return "START_PENDING";
    case SERVICE_STOP_PENDING:
      return "STOP_PENDING";
    case SERVICE_RUNNING:
      return "RUNNING";
    case SERVICE_CONTINUE_PENDING:
      return "CONTINUE_PENDING";
    case SERVICE_PAUSE_PENDING:
      return "PAUSE_PENDING";
    case SERVICE_PAUSED:
      return "PAUSED";
    default:
      return "UNKNOWN";
  }
}

const char* TypeName(DWORD type) {
  if ((type & SERVICE_KERNEL_DRIVER) != 0) return "KERNEL_DRIVER";
  if ((type & SERVICE_FILE_SYSTEM_DRIVER) != 0) return "FILE_SYSTEM_DRIVER";
  if ((type & SERVICE_WIN32_OWN_PROCESS) != 0) return "WIN32_OWN_PROCESS";
  if ((type & SERVICE_WIN32_SHARE_PROCESS) != 0) return "WIN32_SHARE_PROCESS";
  return "UNKNOWN";
}

int Failed(const char* what) {
  const DWORD error = GetLastError();
  std::printf("[SC] %s FAILED %u\n", what, static_cast<unsigned>(error));
  return 1;  // a process exit code cannot carry a Windows error number here
}

void PrintStatus(const std::wstring& name, const SERVICE_STATUS_PROCESS& s,
                 const std::wstring& binary_path) {
  std::printf("SERVICE_NAME: %s\n", Utf8(name).c_str());
  std::printf("        TYPE               : %x  %s\n", static_cast<unsigned>(s.dwServiceType),
              TypeName(s.dwServiceType));
  std::printf("        STATE              : %u  %s\n", static_cast<unsigned>(s.dwCurrentState),
              StateName(s.dwCurrentState));
  std::printf("        WIN32_EXIT_CODE    : %u  (0x%x)\n", static_cast<unsigned>(s.dwWin32ExitCode),
              static_cast<unsigned>(s.dwWin32ExitCode));
  std::printf("        SERVICE_EXIT_CODE  : %u\n",
              static_cast<unsigned>(s.dwServiceSpecificExitCode));
  std::printf("        CHECKPOINT         : 0x%x\n", static_cast<unsigned>(s.dwCheckPoint));
  std::printf("        WAIT_HINT          : 0x%x\n", static_cast<unsigned>(s.dwWaitHint));
  std::printf("        PID                : %u\n", static_cast<unsigned>(s.dwProcessId));
  std::printf("        BINARY_PATH_NAME   : %s\n", Utf8(binary_path).c_str());
}

// Owns the manager and service handles of one command.
class Session {
 public:
  ~Session() {
    if (service_ != nullptr) CloseServiceHandle(service_);
    if (manager_ != nullptr) CloseServiceHandle(manager_);
  }
  // Returns 0, or the error already printed.
  int Open(const std::wstring& name, DWORD access) {
    manager_ = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
    if (manager_ == nullptr) return Failed("OpenSCManager");
    service_ = OpenServiceW(manager_, name.c_str(), access);
    if (service_ == nullptr) return Failed("OpenService");
    return 0;
  }
  SC_HANDLE service() const { return service_; }

 private:
  SC_HANDLE manager_ = nullptr;
  SC_HANDLE service_ = nullptr;
};

int Query(const std::wstring& name) {
  Session session;
  if (int e = session.Open(name, SERVICE_QUERY_STATUS)) return e;
  SERVICE_STATUS_PROCESS status{};
  DWORD needed = 0;
  if (!QueryServiceStatusEx(session.service(), SC_STATUS_PROCESS_INFO,
                            reinterpret_cast<LPBYTE>(&status), sizeof status, &needed))
    return Failed("QueryServiceStatusEx");
  auto snapshot = scm::FindService(name);
  PrintStatus(snapshot ? snapshot->name : name, status, snapshot ? snapshot->binary_path : L"");
  return 0;
}

int List() {
  for (const scm::ServiceSnapshot& s : scm::ListServices()) {
    std::printf("%-40s %-14s %-20s pid %-7u exit %-5u %s%s\n", Utf8(s.name).c_str(),
                StateName(s.state), TypeName(s.type), static_cast<unsigned>(s.pid),
                static_cast<unsigned>(s.exit_code), Utf8(s.binary_path).c_str(),
                s.marked_for_delete ? "  (marked for delete)" : "");
  }
  return 0;
}

int Start(const std::wstring& name) {
  Session session;
  if (int e = session.Open(name, SERVICE_START | SERVICE_QUERY_STATUS)) return e;
  if (!StartServiceW(session.service(), 0, nullptr)) return Failed("StartService");
  return Query(name);
}

int Stop(const std::wstring& name) {
  Session session;
  if (int e = session.Open(name, SERVICE_STOP | SERVICE_QUERY_STATUS)) return e;
  SERVICE_STATUS status{};
  if (!ControlService(session.service(), SERVICE_CONTROL_STOP, &status))
    return Failed("ControlService");
  return Query(name);
}

int Delete(const std::wstring& name) {
  Session session;
  if (int e = session.Open(name, DELETE)) return e;
  if (!DeleteService(session.service())) return Failed("DeleteService");
  std::printf("[SC] DeleteService SUCCESS\n");
  return 0;
}

int Usage() {
  std::fprintf(stderr,
               "usage: winsim sc list | query <name> | start <name> | stop <name> | "
               "delete <name>\n");
  return 2;
}

}  // namespace

int ServiceCommand(const Args& args) {
  if (args.empty()) return Usage();
  const std::string& verb = args[0];
  if (verb == "list" && args.size() == 1) return List();
  if (args.size() != 2) return Usage();
  const std::wstring name = Wide(args[1]);
  if (verb == "query") return Query(name);
  if (verb == "start") return Start(name);
  if (verb == "stop") return Stop(name);
  if (verb == "delete") return Delete(name);
  return Usage();
}

}  // namespace winsim::cli
