// A small service program for the service manager's tests. Behaviour by argument:
//   --exit-early        return before connecting to the dispatcher
//   --ignore-stop       the handler takes STOP and changes nothing
//   --hang-stop         the handler reports STOP_PENDING and the service never stops
//   --crash-on-control  user control 200 ends the process at once
//   --stop-exit-code=N  report STOPPED with dwWin32ExitCode N
//   --record=<file>     write what the service saw (user, arguments, handler thread, image) to
//                       the machine file of that Windows path
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <thread>

#include "win/svc.h"
#include "win/windows.h"

namespace {

// Set once in ServiceMain; Report needs it, so nothing may report before registration.
SERVICE_STATUS_HANDLE g_status_handle = nullptr;
// Manual-reset event that ServiceMain waits on; the STOP handler sets it unless --hang-stop was
// given.
HANDLE g_stop_event = nullptr;
// Taken in main before the dispatcher runs, so the handler can tell whether it runs on that
// thread.
std::thread::id g_main_thread;
bool g_ignore_stop = false;
bool g_hang_stop = false;
bool g_crash_on_control = false;
DWORD g_stop_exit_code = 0;
std::string g_record;
// Service name and start arguments joined with commas, as written to the record.
std::string g_seen_args;
bool g_handler_on_main = false;

// Only a RUNNING report accepts STOP; every other state accepts no control, so the manager refuses
// controls then.
void Report(DWORD state, DWORD exit_code, DWORD checkpoint, DWORD wait_hint) {
  SERVICE_STATUS status{};
  status.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
  status.dwCurrentState = state;
  status.dwControlsAccepted = state == SERVICE_RUNNING ? SERVICE_ACCEPT_STOP : 0;
  status.dwWin32ExitCode = exit_code;
  status.dwCheckPoint = checkpoint;
  status.dwWaitHint = wait_hint;
  SetServiceStatus(g_status_handle, &status);
}

std::string Utf8(const wchar_t* text) {
  char narrow[4096];
  // Length -1 converts through the terminator, so the buffer ends in a null.
  WideCharToMultiByte(CP_UTF8, 0, text, -1, narrow, sizeof narrow, nullptr, nullptr);
  return narrow;
}

// CREATE_ALWAYS makes each call replace the file, so the last write wins.
void WriteRecord() {
  if (g_record.empty()) return;
  std::ostringstream out;
  const char* user = std::getenv("WINSIM_USER");
  // An unset WINSIM_USER writes an empty user.
  out << "user=" << (user != nullptr ? user : "") << "\n";
  out << "args=" << g_seen_args << "\n";
  out << "handler_on_main=" << (g_handler_on_main ? 1 : 0) << "\n";
  out << "scm_env=" << (std::getenv("WINSIM_SCM_TOKEN") != nullptr ? 1 : 0) << "\n";
  wchar_t image[4096] = {};
  GetModuleFileNameW(nullptr, image, 4096);
  out << "image=" << Utf8(image) << "\n";
  wchar_t record[4096] = {};
  MultiByteToWideChar(CP_UTF8, 0, g_record.c_str(), -1, record, 4096);
  HANDLE file = CreateFileW(record, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  const std::string text = out.str();
  DWORD written = 0;
  WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
  CloseHandle(file);
}

DWORD WINAPI Handler(DWORD control, DWORD, LPVOID, LPVOID) {
  // Recorded on every control, so the record after stop reflects the STOP call.
  g_handler_on_main = std::this_thread::get_id() == g_main_thread;
  // std::_Exit ends the process without a STOPPED report or any exit handlers.
  if (control == 200 && g_crash_on_control) std::_Exit(3);  // ends without reporting STOPPED
  if (control == SERVICE_CONTROL_STOP && !g_ignore_stop) {
    Report(SERVICE_STOP_PENDING, 0, 1, 10000);
    if (!g_hang_stop) SetEvent(g_stop_event);
    return NO_ERROR;
  }
  // STOP reaches here only with --ignore-stop: success is returned but no state is reported.
  if (control == SERVICE_CONTROL_INTERROGATE || control == SERVICE_CONTROL_STOP) return NO_ERROR;
  return ERROR_CALL_NOT_IMPLEMENTED;
}

VOID WINAPI ServiceMain(DWORD argc, LPWSTR* argv) {
  for (DWORD i = 0; i < argc; ++i) {
    g_seen_args += (i == 0 ? "" : ",") + Utf8(argv[i]);
  }
  g_status_handle = RegisterServiceCtrlHandlerExW(L"AnyName", Handler, nullptr);
  if (g_status_handle == nullptr) return;
  g_stop_event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  // The record is written before RUNNING and again after the stop event, picking up the handler
  // thread.
  WriteRecord();
  Report(SERVICE_RUNNING, 0, 0, 0);
  WaitForSingleObject(g_stop_event, INFINITE);
  WriteRecord();
  // ServiceMain returns after this, which lets the dispatcher in main return.
  Report(SERVICE_STOPPED, g_stop_exit_code, 0, 0);
}

}  // namespace

int main(int argc, char** argv) {
  g_main_thread = std::this_thread::get_id();
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // Returns before the dispatcher, so the manager never hears from this process.
    if (arg == "--exit-early") return 3;
    if (arg == "--ignore-stop") g_ignore_stop = true;
    if (arg == "--hang-stop") g_hang_stop = true;
    if (arg == "--crash-on-control") g_crash_on_control = true;
    // 17 and 9 are the lengths of the two prefixes.
    if (arg.rfind("--stop-exit-code=", 0) == 0) g_stop_exit_code = std::stoul(arg.substr(17));
    if (arg.rfind("--record=", 0) == 0) g_record = arg.substr(9);
  }
  wchar_t name[] = L"ScmTestService";
  const SERVICE_TABLE_ENTRYW table[] = {{name, ServiceMain}, {nullptr, nullptr}};
  // Blocks until ServiceMain returns; failure is printed and gives exit code 1.
  if (!StartServiceCtrlDispatcherW(table)) {
    std::printf("dispatcher error %u\n", static_cast<unsigned>(GetLastError()));
    return 1;
  }
  return 0;
}
