// Starting, controlling and querying services.
#include <signal.h>

#include <chrono>
#include <cstring>
#include <random>
#include <thread>

#include "control_channel.h"
#include "handles.h"
#include "launch.h"
#include "process_id.h"
#include "scm_common.h"
#include "service_db.h"
#include "text.h"
#include "winsim/machine.h"
#include "winsim/windows_path.h"

using namespace winsim::scm;

namespace {

// Windows' bound on a service's start and on a control's handler.
constexpr auto kStartTimeout = std::chrono::seconds(30);
// In milliseconds, the unit SendControl takes. ControlService waits this long for the handler's
// reply, and a reply that comes too late ends as ERROR_SERVICE_REQUEST_TIMEOUT.
constexpr int kControlTimeoutMs = 30000;

// Gives the handle's info only when the handle names a service. A manager handle or an unknown
// handle gives nullopt, which every API below turns into ERROR_INVALID_HANDLE.
std::optional<HandleInfo> ServiceHandle(SC_HANDLE handle) {
  auto info = LookupHandle(handle);
  if (!info || !info->is_service) return std::nullopt;
  return info;
}

// Identifies one start attempt: two random_device draws joined as decimal text. StartServiceW
// saves it as start_token and passes it to the child in WINSIM_SCM_TOKEN. WithStart and the wait
// loop compare against it, so they can tell whether the record still belongs to this start.
std::string NewToken() {
  std::random_device rd;
  return std::to_string(rd()) + std::to_string(rd());
}

// A driver's image path in the forms Windows reads: a Windows path (maybe "\\??\\"), a path
// below "\\SystemRoot\\" or one relative to the Windows folder ("System32\\drivers\\x.sys").
std::wstring DriverImagePath(std::wstring path) {
  if (path.rfind(L"\\??\\", 0) == 0) return path.substr(4);
  const std::wstring system_root = L"\\SystemRoot\\";
  // Example: \\SystemRoot\\System32\\drivers\\x.sys becomes C:\\Windows\\System32\\drivers\\x.sys.
  if (winsim::paths::SameName(path.substr(0, system_root.size()), system_root))
    return L"C:\\Windows\\" + path.substr(system_root.size());
  winsim::paths::WindowsPath parsed;
  const bool relative = !path.empty() && path[0] != L'\\' && path[0] != L'/' &&
                        winsim::paths::Parse(path, &parsed) == ERROR_PATH_NOT_FOUND &&
                        !(path.size() >= 2 && path[1] == L':');
  return relative ? L"C:\\Windows\\" + path : path;
}

// A driver has no process. Starting it only checks that its image resolves to an existing regular
// host file, then records it as RUNNING, accepting stop only, with exit codes and progress zeroed.
// It is called with the caller's database still open, so the checks and the state change share one
// load and save.
BOOL StartDriver(ServiceDatabase& db, nlohmann::json& record) {
  const winsim::paths::Resolved image =
      winsim::paths::Resolve(DriverImagePath(FromUtf8(record.value("binary_path", ""))));
  std::error_code ec;
  // A resolve error, a missing file and a directory all give ERROR_FILE_NOT_FOUND, and the
  // record's state is left as it was.
  if (image.error != 0 || !image.exists || !std::filesystem::is_regular_file(image.host, ec))
    return Fail(ERROR_FILE_NOT_FOUND);
  record["state"] = SERVICE_RUNNING;
  record["controls_accepted"] = SERVICE_ACCEPT_STOP;
  record["exit_code"] = 0;
  record["service_exit_code"] = 0;
  record["checkpoint"] = 0;
  record["wait_hint"] = 0;
  db.Save();
  return TRUE;
}

// Runs while the record still belongs to the start identified by token.
template <typename F>
bool WithStart(const std::string& key, const std::string& token, F f) {
  // Each call opens the database afresh, so the token check and the change happen in one load and
  // save. If the service was deleted, or another start has replaced start_token, f is not run and
  // Save is not called.
  ServiceDatabase db;
  nlohmann::json* record = db.Find(key);
  if (record == nullptr || record->value("start_token", "") != token) return false;
  f(*record);
  db.Save();
  return true;
}

// Runs after StartServiceW has saved START_PENDING with the token and has closed the database, so
// other processes can read the pending state meanwhile. It launches the program named by the
// binary path's first word as a detached process, records its pid, then polls until the dispatcher
// connects. Each failure path marks the record stopped only if the record still carries this
// token.
BOOL StartProcess(const std::string& key, const std::string& name, const std::string& command_line,
                  const std::string& token) {
  // The binary path is split like a command line. Its first element names the program, and the
  // whole list becomes argv. An empty path gives an empty name, which goes through the same
  // FindProgram error check as any other.
  const std::vector<std::string> argv = SplitCommandLine(command_line);
  const winsim::process::FoundProgram program = FindProgram(FromUtf8(argv.empty() ? "" : argv[0]));
  if (program.error != 0) {
    WithStart(key, token, [](nlohmann::json& r) { MarkStopped(r); });
    return Fail(program.error);
  }
  LaunchRequest request;
  request.program = program.host;
  request.argv = argv;
  // The service's image is the Windows path of its binary path, also when the file is a link.
  request.env_set = {{std::string(winsim::paths::kImagePathVariable), ToUtf8(program.windows)},
                     {"WINSIM_USER", std::string(winsim::kSystemUser)},
                     {"WINSIM_ROOT", std::filesystem::absolute(winsim::MachineRoot()).string()},
                     {"WINSIM_SCM_SERVICE", name},
                     {"WINSIM_SCM_TOKEN", token}};
  // The child gets the service name and token in its environment. WINSIM_ELEVATED is removed, so
  // the caller's setting does not reach the service.
  request.env_unset = {"WINSIM_ELEVATED"};
  // Services start in the system folder, as on Windows.
  request.working_dir = winsim::DriveRoot() / "Windows" / "System32";
  // Console output goes to a per-service log under the state directory. Both folders are created
  // first, and errors from creating them are ignored through ec.
  request.console_log = winsim::StateDir() / "scm" / (name + ".console.log");
  std::error_code ec;
  std::filesystem::create_directories(request.working_dir, ec);
  std::filesystem::create_directories(request.console_log.parent_path(), ec);

  int pid = 0;
  // A failed launch resets the record to STOPPED, unless another start now owns it, and returns
  // the launch error.
  if (DWORD e = LaunchDetached(request, &pid); e != 0) {
    WithStart(key, token, [](nlohmann::json& r) { MarkStopped(r); });
    return Fail(e);
  }
  WithStart(key, token, [&](nlohmann::json& r) {
    // A pid already in the record is not overwritten. A pid_start of 0 means ProcessStartTime
    // found no such process, so the service is marked stopped at once.
    if (r.value("pid", 0) == 0) {
      r["pid"] = pid;
      r["pid_start"] = ProcessStartTime(pid);
      if (r["pid_start"] == 0) MarkStopped(r);  // already gone
    }
  });

  // Wait until the process's dispatcher has connected, the process has gone, or time is up.
  const auto deadline = std::chrono::steady_clock::now() + kStartTimeout;
  // Polls every 5 ms for up to kStartTimeout, opening the database afresh each round so writes
  // from other processes are seen. A connected_token equal to this start's token means success.
  while (std::chrono::steady_clock::now() < deadline) {
    {
      ServiceDatabase db;
      nlohmann::json* record = db.Find(key);
      // The service was deleted while it was starting.
      if (record == nullptr) return Fail(ERROR_SERVICE_REQUEST_TIMEOUT);
      // A service whose dispatcher connected has started, even if it has already stopped again.
      if (record->value("connected_token", "") == token) return TRUE;
      // A different start_token means another start took over. STOPPED without a connection means
      // the process ended early; opening the database also reports a dead pid this way.
      if (record->value("start_token", "") != token || U32(*record, "state") == SERVICE_STOPPED)
        return Fail(ERROR_SERVICE_REQUEST_TIMEOUT);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ::kill(pid, SIGKILL);
  // Time is up. The process has been killed, and the record is marked stopped if this start still
  // owns it.
  WithStart(key, token, [](nlohmann::json& r) { MarkStopped(r); });
  return Fail(ERROR_SERVICE_REQUEST_TIMEOUT);
}

// The right a control needs, or 0 for a code ControlService does not send.
DWORD RightFor(DWORD control) {
  // Stop needs SERVICE_STOP. Pause, continue, paramchange and the four netbind codes need
  // SERVICE_PAUSE_CONTINUE, and interrogate needs SERVICE_INTERROGATE.
  switch (control) {
    case SERVICE_CONTROL_STOP:
      return SERVICE_STOP;
    case SERVICE_CONTROL_PAUSE:
    case SERVICE_CONTROL_CONTINUE:
    case SERVICE_CONTROL_PARAMCHANGE:
    case SERVICE_CONTROL_NETBINDADD:
    case SERVICE_CONTROL_NETBINDREMOVE:
    case SERVICE_CONTROL_NETBINDENABLE:
    case SERVICE_CONTROL_NETBINDDISABLE:
      return SERVICE_PAUSE_CONTINUE;
    case SERVICE_CONTROL_INTERROGATE:
      return SERVICE_INTERROGATE;
    default:
      // Codes 128 through 255 are user-defined and need SERVICE_USER_DEFINED_CONTROL. So 255 is
      // accepted, but 256 gives 0, and ControlService fails it with ERROR_INVALID_PARAMETER.
      return control >= 128 && control <= 255 ? SERVICE_USER_DEFINED_CONTROL : 0;
  }
}

// Checks the matching controls_accepted bit. Example: a service that accepts only
// SERVICE_ACCEPT_STOP gets false for PAUSE, and ControlService then fails with
// ERROR_INVALID_SERVICE_CONTROL.
bool Accepts(DWORD accepted, DWORD control) {
  switch (control) {
    case SERVICE_CONTROL_STOP:
      return (accepted & SERVICE_ACCEPT_STOP) != 0;
    case SERVICE_CONTROL_PAUSE:
    case SERVICE_CONTROL_CONTINUE:
      return (accepted & SERVICE_ACCEPT_PAUSE_CONTINUE) != 0;
    case SERVICE_CONTROL_PARAMCHANGE:
      return (accepted & SERVICE_ACCEPT_PARAMCHANGE) != 0;
    case SERVICE_CONTROL_NETBINDADD:
    case SERVICE_CONTROL_NETBINDREMOVE:
    case SERVICE_CONTROL_NETBINDENABLE:
    case SERVICE_CONTROL_NETBINDDISABLE:
      return (accepted & SERVICE_ACCEPT_NETBINDCHANGE) != 0;
    default:
      return true;  // interrogate and user-defined controls always reach the handler
  }
}

// Reads the current status into status; false when the service is gone.
bool ReadStatus(const std::string& key, SERVICE_STATUS* status) {
  // Opens a fresh database, so a read made after SendControl includes whatever the service
  // recorded while handling the control.
  ServiceDatabase db;
  const nlohmann::json* record = db.Find(key);
  if (record == nullptr) return false;
  FillStatus(*record, status);
  return true;
}

}  // namespace

BOOL WINAPI StartServiceW(SC_HANDLE hService, DWORD dwNumServiceArgs,
                          LPCWSTR* lpServiceArgVectors) {
  // The checks run in this order: handle, start right, existence, deletion mark, disabled, not
  // stopped. So a service that is both marked for deletion and running reports
  // ERROR_SERVICE_MARKED_FOR_DELETE, not ERROR_SERVICE_ALREADY_RUNNING.
  auto info = ServiceHandle(hService);
  if (!info) return Fail(ERROR_INVALID_HANDLE);
  if ((info->granted & SERVICE_START) == 0) return Fail(ERROR_ACCESS_DENIED);
  std::string name, command_line, token;
  {
    ServiceDatabase db;
    nlohmann::json* record = db.Find(info->key);
    if (record == nullptr) return Fail(ERROR_SERVICE_DOES_NOT_EXIST);
    if (record->value("deleted", false)) return Fail(ERROR_SERVICE_MARKED_FOR_DELETE);
    if (U32(*record, "start_type") == SERVICE_DISABLED) return Fail(ERROR_SERVICE_DISABLED);
    if (U32(*record, "state") != SERVICE_STOPPED) return Fail(ERROR_SERVICE_ALREADY_RUNNING);
    // A type with none of the SERVICE_WIN32 bits is a driver. It starts inside this open database,
    // with no process and no arguments.
    if ((U32(*record, "type") & SERVICE_WIN32) == 0) return StartDriver(db, *record);

    std::vector<std::string> args;
    // A null vector means no arguments, whatever the count. A null entry becomes an empty string.
    for (DWORD i = 0; lpServiceArgVectors != nullptr && i < dwNumServiceArgs; ++i)
      args.push_back(lpServiceArgVectors[i] != nullptr ? ToUtf8(lpServiceArgVectors[i]) : "");
    name = record->value("name", "");
    command_line = record->value("binary_path", "");
    token = NewToken();
    // MarkStopped first clears any pid and channel left from an earlier run. Then the pending
    // state, the new token, this process as starter, and the arguments are written.
    MarkStopped(*record);
    (*record)["state"] = SERVICE_START_PENDING;
    (*record)["wait_hint"] = 2000;
    (*record)["exit_code"] = 0;
    (*record)["service_exit_code"] = 0;
    (*record)["start_token"] = token;
    (*record)["starter"] = ProcessKey(SelfProcess());
    (*record)["start_args"] = args;
    // Saved before the launch, so a racing StartServiceW sees START_PENDING and fails as already
    // running. Name, path and token are copied out because the database closes at the end of this
    // block.
    db.Save();
  }
  // StartProcess reopens the database for each step instead of holding it across the launch and
  // the wait.
  return StartProcess(info->key, name, command_line, token);
}

BOOL WINAPI ControlService(SC_HANDLE hService, DWORD dwControl, LPSERVICE_STATUS lpServiceStatus) {
  auto info = ServiceHandle(hService);
  if (!info) return Fail(ERROR_INVALID_HANDLE);
  if (lpServiceStatus == nullptr) return Fail(ERROR_INVALID_PARAMETER);
  // The right is derived from the code before the grant is checked. So an unknown code fails as
  // ERROR_INVALID_PARAMETER even on a handle with every right.
  const DWORD right = RightFor(dwControl);
  if (right == 0) return Fail(ERROR_INVALID_PARAMETER);
  if ((info->granted & right) == 0) return Fail(ERROR_ACCESS_DENIED);
  std::string channel;
  {
    ServiceDatabase db;
    nlohmann::json* record = db.Find(info->key);
    if (record == nullptr) return Fail(ERROR_SERVICE_DOES_NOT_EXIST);
    // Filled before the state checks, so the caller gets the current status even when the control
    // is refused.
    FillStatus(*record, lpServiceStatus);
    const DWORD state = U32(*record, "state");
    if (state == SERVICE_STOPPED) return Fail(ERROR_SERVICE_NOT_ACTIVE);
    // A service still starting or already stopping cannot take controls, interrogate included.
    if (state == SERVICE_START_PENDING || state == SERVICE_STOP_PENDING)
      return Fail(ERROR_SERVICE_CANNOT_ACCEPT_CTRL);
    if (!Accepts(U32(*record, "controls_accepted"), dwControl))
      return Fail(ERROR_INVALID_SERVICE_CONTROL);
    if ((U32(*record, "type") & SERVICE_WIN32) == 0) {
      // A driver knows stop and interrogate only; a stop unloads it at once.
      if (dwControl == SERVICE_CONTROL_INTERROGATE) return TRUE;
      if (dwControl != SERVICE_CONTROL_STOP) return Fail(ERROR_INVALID_SERVICE_CONTROL);
      // The stop writes STOPPED with exit code 0 and refills the caller's status, so it already
      // reads STOPPED on return.
      MarkStopped(*record);
      (*record)["exit_code"] = 0;
      FillStatus(*record, lpServiceStatus);
      db.Save();
      return TRUE;
    }
    // Copied out so the send happens after the database is closed. An empty channel means there is
    // nothing to send to, so the call fails with ERROR_SERVICE_CANNOT_ACCEPT_CTRL.
    channel = record->value("channel", "");
    if (channel.empty()) return Fail(ERROR_SERVICE_CANNOT_ACCEPT_CTRL);
  }

  std::uint32_t handler_result = 0;
  // Sent while this call holds no database, and it waits up to kControlTimeoutMs for the handler's
  // result.
  const SendResult sent = SendControl(channel, {dwControl, 0}, kControlTimeoutMs, &handler_result);
  // The status is read again after every outcome, so the caller sees what the service recorded, or
  // the failure if the service was deleted meanwhile.
  if (!ReadStatus(info->key, lpServiceStatus)) return Fail(ERROR_SERVICE_DOES_NOT_EXIST);
  switch (sent) {
    case SendResult::kReplied:
      // A nonzero handler result becomes this call's error code.
      return handler_result == NO_ERROR ? TRUE : Fail(handler_result);
    case SendResult::kUnreachable:
      // An unreachable channel reads as ERROR_SERVICE_NOT_ACTIVE if the service has stopped since,
      // and otherwise as a timeout.
      return Fail(lpServiceStatus->dwCurrentState == SERVICE_STOPPED
                      ? ERROR_SERVICE_NOT_ACTIVE
                      : ERROR_SERVICE_REQUEST_TIMEOUT);
    case SendResult::kTimedOut:
      break;
  }
  return Fail(ERROR_SERVICE_REQUEST_TIMEOUT);
}

BOOL WINAPI QueryServiceStatus(SC_HANDLE hService, LPSERVICE_STATUS lpServiceStatus) {
  auto info = ServiceHandle(hService);
  if (!info) return Fail(ERROR_INVALID_HANDLE);
  if ((info->granted & SERVICE_QUERY_STATUS) == 0) return Fail(ERROR_ACCESS_DENIED);
  if (lpServiceStatus == nullptr) return Fail(ERROR_INVALID_PARAMETER);
  if (!ReadStatus(info->key, lpServiceStatus)) return Fail(ERROR_SERVICE_DOES_NOT_EXIST);
  return TRUE;
}

BOOL WINAPI QueryServiceStatusEx(SC_HANDLE hService, SC_STATUS_TYPE InfoLevel, LPBYTE lpBuffer,
                                 DWORD cbBufSize, LPDWORD pcbBytesNeeded) {
  auto info = ServiceHandle(hService);
  if (!info) return Fail(ERROR_INVALID_HANDLE);
  // The level is checked before rights and sizes. Once pcbBytesNeeded is non-null it is always
  // set, so a caller with a small or null buffer learns the size from the
  // ERROR_INSUFFICIENT_BUFFER failure.
  if (InfoLevel != SC_STATUS_PROCESS_INFO) return Fail(ERROR_INVALID_LEVEL);
  if ((info->granted & SERVICE_QUERY_STATUS) == 0) return Fail(ERROR_ACCESS_DENIED);
  if (pcbBytesNeeded == nullptr) return Fail(ERROR_INVALID_PARAMETER);
  *pcbBytesNeeded = sizeof(SERVICE_STATUS_PROCESS);
  if (lpBuffer == nullptr || cbBufSize < sizeof(SERVICE_STATUS_PROCESS))
    return Fail(ERROR_INSUFFICIENT_BUFFER);
  ServiceDatabase db;
  const nlohmann::json* record = db.Find(info->key);
  if (record == nullptr) return Fail(ERROR_SERVICE_DOES_NOT_EXIST);
  SERVICE_STATUS status{};
  FillStatus(*record, &status);
  SERVICE_STATUS_PROCESS out{};
  out.dwServiceType = status.dwServiceType;
  out.dwCurrentState = status.dwCurrentState;
  out.dwControlsAccepted = status.dwControlsAccepted;
  out.dwWin32ExitCode = status.dwWin32ExitCode;
  out.dwServiceSpecificExitCode = status.dwServiceSpecificExitCode;
  out.dwCheckPoint = status.dwCheckPoint;
  out.dwWaitHint = status.dwWaitHint;
  // A stopped service reports process id 0, even if a pid is still in the record.
  out.dwProcessId = status.dwCurrentState == SERVICE_STOPPED ? 0 : U32(*record, "pid");
  out.dwServiceFlags = 0;
  // Copied byte-wise because lpBuffer is a plain byte pointer, and a direct struct store would
  // assume its alignment.
  std::memcpy(lpBuffer, &out, sizeof out);
  return TRUE;
}
