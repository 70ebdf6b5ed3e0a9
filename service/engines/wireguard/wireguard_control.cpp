#include "wireguard/wireguard_control.h"

#include <array>
#include <mutex>
#include <utility>

#include <plog/Log.h>

#include "data_files/data_files.h"
#include "files/path.h"
#include "ui_callback/ui_callback.h"
#include "win/shell.h"
#include "win/windows.h"
#include "wireguard/script_hooks.h"

namespace Tamrel::vpn::wireguard {
namespace {

constexpr int kConfigNotWritten = 2;
constexpr int kToolNotStarted = -1;
constexpr int kToolFailed = ERROR_SERVICE_SPECIFIC_ERROR;
constexpr DWORD kToolWaitMs = 5000;

// WireGuardSessionId and WireGuardSessionMutex, made by WireGuardSessionGlobalsInit before main.
struct WireGuardSession {
  std::mutex WireGuardSessionMutex;
  std::string WireGuardSessionId;
};

WireGuardSession& Session() {
  static WireGuardSession session;
  return session;
}

// The process and thread handles of a started tool; closed when this goes.
class ToolProcess {
 public:
  ToolProcess() = default;
  ~ToolProcess() {
    if (info_.hProcess != nullptr) CloseHandle(info_.hProcess);
    if (info_.hThread != nullptr) CloseHandle(info_.hThread);
  }
  ToolProcess(const ToolProcess&) = delete;
  ToolProcess& operator=(const ToolProcess&) = delete;

  PROCESS_INFORMATION* info() { return &info_; }
  HANDLE process() const { return info_.hProcess; }

 private:
  PROCESS_INFORMATION info_{};
};

// The folder of the service executable.
std::wstring ServiceFolder() {
  std::array<wchar_t, MAX_PATH> path{};
  GetModuleFileNameW(nullptr, path.data(), MAX_PATH);
  PathRemoveFileSpecW(path.data());
  return path.data();
}

// <data folder>\Connection\ORVANE-WireGuard.conf; empty when there is no data folder.
std::wstring ConfigPath() {
  std::wstring data_dir;
  if (!common::file::GetOrvaneProgramDataDir(data_dir)) return {};
  return common::path::Join(common::path::Join(data_dir, L"Connection"), L"ORVANE-WireGuard.conf");
}

// Starts "<tool>" <command> "<config>". The configuration path is quoted: the data folder may
// hold blanks, and the tool must get the path as one argument.
bool StartTool(const std::wstring& tool_folder, const wchar_t* command, const std::wstring& config,
               ToolProcess& process) {
  const std::wstring tool = common::path::Join(tool_folder, L"wg-quick.exe");
  std::wstring command_line = L"\"" + tool + L"\" " + command + L" \"" + config + L"\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  return CreateProcessW(nullptr, command_line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                        nullptr, &startup, process.info()) != FALSE;
}

// Waits at most kToolWaitMs for the tool; its exit code, or STILL_ACTIVE when it still runs.
DWORD WaitForTool(const ToolProcess& process) {
  DWORD code = STILL_ACTIVE;
  if (WaitForSingleObject(process.process(), kToolWaitMs) == WAIT_OBJECT_0 &&
      !GetExitCodeProcess(process.process(), &code)) {
    code = STILL_ACTIVE;
  }
  return code;
}

}  // namespace

int WireGuardConnect(std::string config, std::string session_id) {
  return WireGuardConnect(std::move(config), std::move(session_id), ServiceFolder());
}

int WireGuardDisconnect() { return WireGuardDisconnect(ServiceFolder()); }

int WireGuardConnect(std::string config, std::string session_id,
                     const std::wstring& tool_folder) {
  // The tool runs as LocalSystem and would run these as shell commands.
  if (HoldsScriptHooks(config)) {
    PLOG_ERROR << "config holds PreUp, PostUp, PreDown or PostDown, refused";
    return ERROR_INVALID_PARAMETER;
  }
  const std::wstring config_path = ConfigPath();
  if (config_path.empty() || common::file::WriteFile(config_path, config) != 0) {
    PLOG_ERROR << "write config error";
    return kConfigNotWritten;
  }
  ToolProcess process;
  if (!StartTool(tool_folder, L"up", config_path, process)) {
    const DWORD error = GetLastError();
    PLOG_ERROR << "create process error " << static_cast<unsigned>(error);
    return kToolNotStarted;
  }
  const DWORD code = WaitForTool(process);
  if (code == STILL_ACTIVE) {
    PLOG_WARNING << "wg-quick up still runs after " << static_cast<unsigned>(kToolWaitMs) << " ms";
  } else if (code != 0) {
    // The tool has already given up: there is no tunnel to report or to take down later.
    PLOG_ERROR << "wg-quick up exit code " << static_cast<unsigned>(code);
    return kToolFailed;
  } else {
    PLOG_INFO << "wg-quick up exit code 0";
  }
  WireGuardSession& session = Session();
  std::lock_guard<std::mutex> lock(session.WireGuardSessionMutex);
  session.WireGuardSessionId = std::move(session_id);
  return 0;
}

int WireGuardDisconnect(const std::wstring& tool_folder) {
  ToolProcess process;
  if (!StartTool(tool_folder, L"down", ConfigPath(), process)) {
    const DWORD error = GetLastError();
    PLOG_ERROR << "create process error " << static_cast<unsigned>(error);
    return kToolNotStarted;
  }
  const DWORD code = WaitForTool(process);
  if (code == STILL_ACTIVE) {
    PLOG_WARNING << "wg-quick down still runs after " << static_cast<unsigned>(kToolWaitMs)
                 << " ms";
  } else if (code != 0) {
    PLOG_ERROR << "wg-quick down exit code " << static_cast<unsigned>(code);
  } else {
    PLOG_INFO << "wg-quick down exit code 0";
  }
  // The id is taken out under the lock and sent without it: a user interface that is slow to
  // answer must not hold up a connect or another take-down.
  std::string session_id;
  {
    WireGuardSession& session = Session();
    std::lock_guard<std::mutex> lock(session.WireGuardSessionMutex);
    session_id = std::exchange(session.WireGuardSessionId, std::string());
  }
  CbWireguardDisconnect(std::move(session_id));
  return 0;
}

void CbWireguardDisconnect(std::string session_id) {
  PLOG_INFO << "send stop event to UI";
  const int status = SendUiMessage(kUiMessageTunnelStopped, std::move(session_id), std::string());
  if (status != 0) PLOG_ERROR << "send data to UI fail " << status;
  PLOG_INFO << "send stop event to UI over";
}

void WireGuardSessionGlobalsInit() { Session(); }

std::string CurrentWireGuardSessionId() {
  WireGuardSession& session = Session();
  std::lock_guard<std::mutex> lock(session.WireGuardSessionMutex);
  return session.WireGuardSessionId;
}

}  // namespace Tamrel::vpn::wireguard
