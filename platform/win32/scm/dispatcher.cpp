// The service side: the dispatcher that a service process hands its main thread to, the control
// handler registration, and status reports.
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "control_channel.h"
#include "process_id.h"
#include "scm_common.h"
#include "service_db.h"
#include "text.h"

using namespace winsim::scm;

namespace {

// How long the dispatcher lets ServiceMain finish after the service reported STOPPED, so the
// process does not tear down its statics under a thread that is still returning.
constexpr auto kServiceMainGrace = std::chrono::seconds(10);

struct Dispatcher {
  std::mutex mutex;
  bool active = false;
  std::string key;
  LPHANDLER_FUNCTION_EX handler = nullptr;
  LPVOID context = nullptr;
  int wake_write = -1;
  std::atomic<bool> stopped{false};
  std::condition_variable main_done_cv;
  bool main_done = false;
};

Dispatcher& TheDispatcher() {
  static Dispatcher* d = new Dispatcher;  // reachable from threads that may outlive main
  return *d;
}

SERVICE_STATUS_HANDLE StatusHandle() {
  return reinterpret_cast<SERVICE_STATUS_HANDLE>(&TheDispatcher());
}

void Wake(Dispatcher& d) {
  const char byte = 1;
  if (d.wake_write >= 0) {
    [[maybe_unused]] ssize_t n = ::write(d.wake_write, &byte, 1);
  }
}

// Claims the start that the service manager prepared for this process.
bool Claim(const std::string& key, const std::string& token, const std::string& channel,
           std::vector<std::string>* args, std::string* name) {
  ServiceDatabase db;
  nlohmann::json* record = db.Find(key);
  if (record == nullptr || token.empty() || record->value("start_token", "") != token ||
      U32(*record, "state") != SERVICE_START_PENDING || record->value("dispatcher", false))
    return false;
  const ProcessId self = SelfProcess();
  (*record)["pid"] = self.pid;
  (*record)["pid_start"] = self.start;
  (*record)["channel"] = channel;
  (*record)["dispatcher"] = true;
  // Kept after a stop, so the starter still learns that this start reached the dispatcher.
  (*record)["connected_token"] = token;
  *name = record->value("name", "");
  for (const auto& a : (*record)["start_args"]) args->push_back(a.get<std::string>());
  db.Save();
  return true;
}

std::uint32_t Deliver(Dispatcher& d, const ControlRequest& request) {
  LPHANDLER_FUNCTION_EX handler;
  LPVOID context;
  {
    std::lock_guard lock(d.mutex);
    handler = d.handler;
    context = d.context;
  }
  if (handler == nullptr) return ERROR_SERVICE_CANNOT_ACCEPT_CTRL;
  return handler(request.control, request.event_type, nullptr, context);
}

}  // namespace

BOOL WINAPI StartServiceCtrlDispatcherW(const SERVICE_TABLE_ENTRYW* lpServiceStartTable) {
  if (lpServiceStartTable == nullptr || lpServiceStartTable[0].lpServiceProc == nullptr)
    return Fail(ERROR_INVALID_PARAMETER);
  const char* service = std::getenv("WINSIM_SCM_SERVICE");
  const char* token = std::getenv("WINSIM_SCM_TOKEN");
  if (service == nullptr || token == nullptr) return Fail(ERROR_FAILED_SERVICE_CONTROLLER_CONNECT);
  const std::string key = FoldCase(service);
  const std::string token_text = token;

  Dispatcher& d = TheDispatcher();
  {
    std::lock_guard lock(d.mutex);
    if (d.active) return Fail(ERROR_SERVICE_ALREADY_RUNNING);
  }
  const std::string channel = ChannelAddress(static_cast<int>(::getpid()));
  const int listener = ListenChannel(channel);
  int wake[2];
  if (listener < 0 || ::pipe2(wake, O_CLOEXEC) != 0) {
    if (listener >= 0) ::close(listener);
    return Fail(ERROR_FAILED_SERVICE_CONTROLLER_CONNECT);
  }
  std::vector<std::string> args;
  std::string name;
  if (!Claim(key, token_text, channel, &args, &name)) {
    ::close(listener);
    ::close(wake[0]);
    ::close(wake[1]);
    RemoveChannel(channel);
    return Fail(ERROR_FAILED_SERVICE_CONTROLLER_CONNECT);
  }
  // Programs this service starts are not started by the service manager.
  ::unsetenv("WINSIM_SCM_SERVICE");
  ::unsetenv("WINSIM_SCM_TOKEN");
  {
    std::lock_guard lock(d.mutex);
    d.active = true;
    d.key = key;
    d.wake_write = wake[1];
    d.main_done = false;
    d.stopped = false;
  }

  // An own-process service runs the table's first entry, whatever its name.
  const LPSERVICE_MAIN_FUNCTIONW service_main = lpServiceStartTable[0].lpServiceProc;
  std::thread main_thread([&d, service_main, name, args] {
    std::vector<std::wstring> wide{FromUtf8(name)};
    for (const auto& a : args) wide.push_back(FromUtf8(a));
    std::vector<LPWSTR> argv;
    for (auto& w : wide) argv.push_back(w.data());
    service_main(static_cast<DWORD>(argv.size()), argv.data());
    std::lock_guard lock(d.mutex);
    d.main_done = true;
    d.main_done_cv.notify_all();
  });

  while (!d.stopped) {
    pollfd fds[2] = {{listener, POLLIN, 0}, {wake[0], POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) continue;
    if ((fds[1].revents & POLLIN) != 0) {
      char buf[16];
      [[maybe_unused]] ssize_t n = ::read(wake[0], buf, sizeof buf);
    }
    if ((fds[0].revents & POLLIN) != 0) {
      const int connection = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
      if (connection < 0) continue;
      ControlRequest request;
      if (ReadControl(connection, &request)) WriteReply(connection, Deliver(d, request));
      ::close(connection);
    }
  }
  ::close(listener);
  RemoveChannel(channel);

  {
    std::unique_lock lock(d.mutex);
    d.main_done_cv.wait_for(lock, kServiceMainGrace, [&d] { return d.main_done; });
    const bool done = d.main_done;
    lock.unlock();
    if (done) {
      main_thread.join();
    } else {
      main_thread.detach();
    }
    lock.lock();
    d.active = false;
    d.handler = nullptr;
    d.wake_write = -1;
  }
  ::close(wake[0]);
  ::close(wake[1]);
  return TRUE;
}

SERVICE_STATUS_HANDLE WINAPI RegisterServiceCtrlHandlerExW(LPCWSTR /*lpServiceName*/,
                                                           LPHANDLER_FUNCTION_EX lpHandlerProc,
                                                           LPVOID lpContext) {
  // An own-process service has one entry, so the name is not matched against it.
  Dispatcher& d = TheDispatcher();
  if (lpHandlerProc == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  std::lock_guard lock(d.mutex);
  if (!d.active) {
    SetLastError(ERROR_SERVICE_NOT_IN_EXE);
    return nullptr;
  }
  d.handler = lpHandlerProc;
  d.context = lpContext;
  return StatusHandle();
}

BOOL WINAPI SetServiceStatus(SERVICE_STATUS_HANDLE hServiceStatus,
                             LPSERVICE_STATUS lpServiceStatus) {
  Dispatcher& d = TheDispatcher();
  std::string key;
  {
    std::lock_guard lock(d.mutex);
    if (hServiceStatus != StatusHandle() || !d.active) return Fail(ERROR_INVALID_HANDLE);
    key = d.key;
  }
  if (lpServiceStatus == nullptr) return Fail(ERROR_INVALID_DATA);
  const DWORD state = lpServiceStatus->dwCurrentState;
  if (state < SERVICE_STOPPED || state > SERVICE_PAUSED) return Fail(ERROR_INVALID_DATA);
  {
    ServiceDatabase db;
    nlohmann::json* record = db.Find(key);
    if (record == nullptr || record->value("pid", 0) != static_cast<int>(::getpid()))
      return Fail(ERROR_INVALID_HANDLE);
    (*record)["exit_code"] = lpServiceStatus->dwWin32ExitCode;
    (*record)["service_exit_code"] = lpServiceStatus->dwServiceSpecificExitCode;
    if (state == SERVICE_STOPPED) {
      MarkStopped(*record);
    } else {
      (*record)["state"] = state;
      (*record)["controls_accepted"] = lpServiceStatus->dwControlsAccepted;
      (*record)["checkpoint"] = lpServiceStatus->dwCheckPoint;
      (*record)["wait_hint"] = lpServiceStatus->dwWaitHint;
    }
    db.Save();
  }
  if (state == SERVICE_STOPPED) {
    std::lock_guard lock(d.mutex);
    d.stopped = true;
    Wake(d);
  }
  return TRUE;
}
