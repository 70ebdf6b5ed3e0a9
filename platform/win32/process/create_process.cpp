// CreateProcessW and process handles.
//
// A new process is never this process's child: an intermediate child forks a waiter and ends at
// once (and is reaped here at once); the waiter forks and execs the program, reports its start,
// waits for it and reports how it ended through a pipe. The process handle reads that pipe, so
// waiting and exit codes work without a zombie here, whether or not anyone waits, and the waiter
// is reaped by init when it ends.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <mutex>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "command_line.h"
#include "kernel/utf8.h"
#include "win/windows.h"
#include "winsim/kernel_objects.h"
#include "winsim/machine.h"
#include "winsim/processes.h"
#include "winsim/windows_path.h"

extern char** environ;

namespace {

constexpr DWORD kErrorDirectory = 267;  // ERROR_DIRECTORY: the directory name is invalid

// What the waiter tells the handle.
struct Report {
  int kind;   // kStarted: value is the pid; kFailed: value is errno; kEnded: value is the status
  int value;
};
constexpr int kStarted = 1;
constexpr int kFailed = 2;
constexpr int kEnded = 3;

BOOL Fail(DWORD error) {
  SetLastError(error);
  return FALSE;
}

DWORD ErrnoToWin32(int e) {
  switch (e) {
    case ENOENT:
      return ERROR_FILE_NOT_FOUND;
    case ENOTDIR:
      return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
      return ERROR_ACCESS_DENIED;
    case ENOEXEC:
      return ERROR_BAD_EXE_FORMAT;
    default:
      return ERROR_NOT_ENOUGH_MEMORY;
  }
}

// A process ended by a signal reads as aborted; Linux keeps only 8 bits of an exit code.
DWORD ExitCodeOf(int status) {
  if (WIFEXITED(status)) return static_cast<DWORD>(WEXITSTATUS(status));
  return ERROR_PROCESS_ABORTED;
}

// Only async-signal-safe calls from here to the exec: the caller may have other threads.
void Send(int fd, Report report) {
  while (::write(fd, &report, sizeof report) < 0 && errno == EINTR) {
  }
}

void CloseFrom(int first) {
#ifdef SYS_close_range
  if (::syscall(SYS_close_range, first, ~0U, 0) == 0) return;
#endif
  for (int fd = first; fd < 65536; ++fd) ::close(fd);
}

void DefaultSignal(int signal) {
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  ::sigaction(signal, &action, nullptr);
}

// The waiter: starts the program, reports, waits for it, reports its end. `report` is fd 3.
[[noreturn]] void RunWaiter(const char* program, char* const* argv, char* const* envp,
                            const char* cwd) {
  constexpr int report = 3;
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGPIPE, &ignore, nullptr);  // a closed handle must not kill the waiter
  DefaultSignal(SIGCHLD);                  // or waitpid could not see the program end
  int exec_pipe[2];
  if (::pipe2(exec_pipe, O_CLOEXEC) != 0) {
    Send(report, {kFailed, errno});
    ::_exit(0);
  }
  const pid_t child = ::fork();
  if (child < 0) {
    Send(report, {kFailed, errno});
    ::_exit(0);
  }
  if (child == 0) {
    ::close(report);
    ::close(exec_pipe[0]);
    sigset_t none;
    ::sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    DefaultSignal(SIGPIPE);
    int error = 0;
    if (cwd != nullptr && ::chdir(cwd) != 0) {
      error = errno;
    } else {
      ::execve(program, argv, envp);
      error = errno;
    }
    while (::write(exec_pipe[1], &error, sizeof error) < 0 && errno == EINTR) {
    }
    ::_exit(127);
  }
  ::close(exec_pipe[1]);
  int exec_error = 0;
  ssize_t n = 0;
  while ((n = ::read(exec_pipe[0], &exec_error, sizeof exec_error)) < 0 && errno == EINTR) {
  }
  ::close(exec_pipe[0]);
  int status = 0;
  if (n == static_cast<ssize_t>(sizeof exec_error)) {
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    Send(report, {kFailed, exec_error});
    ::_exit(0);
  }
  Send(report, {kStarted, child});
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  Send(report, {kEnded, status});
  ::_exit(0);
}

class ProcessObject : public winsim::KernelObject {
 public:
  explicit ProcessObject(int report_fd) : fd_(report_fd) {}
  ~ProcessObject() override { ::close(fd_); }
  ProcessObject(const ProcessObject&) = delete;
  ProcessObject& operator=(const ProcessObject&) = delete;

  DWORD Wait(DWORD timeout_ms) override {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
    while (!Collect()) {
      int slice = -1;
      if (timeout_ms != INFINITE) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) return WAIT_TIMEOUT;
        slice = static_cast<int>(std::min<long long>(left, INT_MAX));
      }
      // Several threads may wait at once; poll consumes nothing, Collect reads under the lock.
      pollfd ready{fd_, POLLIN, 0};
      if (::poll(&ready, 1, slice) < 0 && errno != EINTR) return WAIT_FAILED;
    }
    return WAIT_OBJECT_0;
  }

  DWORD ExitCode() { return Collect() ? exit_code_ : STILL_ACTIVE; }

 private:
  // True once the process has ended; reads the waiter's report when it is there.
  bool Collect() {
    std::lock_guard lock(mutex_);
    if (ended_) return true;
    Report report{};
    const ssize_t n = ::read(fd_, &report, sizeof report);
    if (n == static_cast<ssize_t>(sizeof report) && report.kind == kEnded) {
      exit_code_ = ExitCodeOf(report.value);
      ended_ = true;
    } else if (n == 0) {
      exit_code_ = ERROR_PROCESS_ABORTED;  // the waiter itself was killed
      ended_ = true;
    }
    return ended_;
  }

  const int fd_;  // non-blocking read end of the waiter's reports
  std::mutex mutex_;
  bool ended_ = false;
  DWORD exit_code_ = STILL_ACTIVE;
};

// The primary thread: it ends with the process.
class ThreadObject : public winsim::KernelObject {
 public:
  explicit ThreadObject(std::shared_ptr<ProcessObject> process) : process_(std::move(process)) {}
  DWORD Wait(DWORD timeout_ms) override { return process_->Wait(timeout_ms); }

 private:
  std::shared_ptr<ProcessObject> process_;
};

}  // namespace

WINSIM_API BOOL WINAPI CreateProcessW(LPCWSTR lpApplicationName, LPWSTR lpCommandLine,
                                      LPSECURITY_ATTRIBUTES, LPSECURITY_ATTRIBUTES, BOOL,
                                      DWORD dwCreationFlags, LPVOID lpEnvironment,
                                      LPCWSTR lpCurrentDirectory, LPSTARTUPINFOW lpStartupInfo,
                                      LPPROCESS_INFORMATION lpProcessInformation) {
  namespace fs = std::filesystem;
  using winsim::text::Utf8FromWide;
  if (lpStartupInfo == nullptr || lpProcessInformation == nullptr || lpEnvironment != nullptr ||
      (dwCreationFlags & ~CREATE_NO_WINDOW) != 0) {
    return Fail(ERROR_INVALID_PARAMETER);
  }
  std::vector<std::string> args;
  if (lpCommandLine != nullptr) args = winsim::process::SplitCommandLine(Utf8FromWide(lpCommandLine));
  const std::string program_text = lpApplicationName != nullptr ? Utf8FromWide(lpApplicationName)
                                   : args.empty()               ? std::string()
                                                                : args.front();
  if (program_text.empty()) return Fail(ERROR_INVALID_PARAMETER);
  if (args.empty()) args.push_back(program_text);

  const winsim::process::FoundProgram found =
      winsim::process::FindProgram(winsim::text::WideFromUtf8(program_text));
  if (found.error != 0) return Fail(found.error);
  std::string cwd;
  if (lpCurrentDirectory != nullptr) {
    const winsim::paths::Resolved folder = winsim::paths::Resolve(lpCurrentDirectory);
    std::error_code ec;
    if (folder.error != 0 || !folder.exists || !fs::is_directory(folder.host, ec))
      return Fail(kErrorDirectory);
    cwd = folder.host.string();
  }

  // Everything the children use is made before fork.
  const std::string program_path = found.host.string();
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  // The program learns the Windows path it was started by.
  std::vector<std::string> env_text;
  const std::string image_prefix = std::string(winsim::paths::kImagePathVariable) + "=";
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
    if (std::string_view(*e).substr(0, image_prefix.size()) != image_prefix) env_text.push_back(*e);
  }
  env_text.push_back(image_prefix + Utf8FromWide(found.windows));
  std::vector<char*> envp;
  for (std::string& each : env_text) envp.push_back(each.data());
  envp.push_back(nullptr);
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) return Fail(ERROR_NOT_ENOUGH_MEMORY);

  const pid_t middle = ::fork();
  if (middle == 0) {
    // Keep only the standard handles and the report pipe (as fd 3), so the waiter and the
    // program hold none of this process's files or sockets.
    if (report[1] != 3) ::dup2(report[1], 3);
    CloseFrom(4);
    if (::fork() == 0)
      RunWaiter(program_path.c_str(), argv.data(), envp.data(), cwd.empty() ? nullptr : cwd.c_str());
    ::_exit(0);
  }
  ::close(report[1]);
  if (middle < 0) {
    ::close(report[0]);
    return Fail(ERROR_NOT_ENOUGH_MEMORY);
  }
  while (::waitpid(middle, nullptr, 0) < 0 && errno == EINTR) {
  }
  Report first{};
  ssize_t n = 0;
  while ((n = ::read(report[0], &first, sizeof first)) < 0 && errno == EINTR) {
  }
  if (n != static_cast<ssize_t>(sizeof first) || first.kind != kStarted) {
    ::close(report[0]);
    return Fail(n == static_cast<ssize_t>(sizeof first) && first.kind == kFailed
                    ? ErrnoToWin32(first.value)
                    : ERROR_NOT_ENOUGH_MEMORY);
  }
  ::fcntl(report[0], F_SETFL, ::fcntl(report[0], F_GETFL) | O_NONBLOCK);

  auto process = std::make_shared<ProcessObject>(report[0]);
  lpProcessInformation->hThread = winsim::RegisterKernelObject(std::make_shared<ThreadObject>(process));
  lpProcessInformation->hProcess = winsim::RegisterKernelObject(std::move(process));
  lpProcessInformation->dwProcessId = static_cast<DWORD>(first.value);
  // Process snapshots list what the machine started, under the name it was started by. The
  // record is the simulation's bookkeeping: the process runs whether or not it could be written,
  // and nothing may be thrown out of this function.
  try {
    winsim::processes::RecordProcess(first.value, found.windows, winsim::CurrentUser());
  } catch (const std::exception&) {
  }
  lpProcessInformation->dwThreadId = static_cast<DWORD>(first.value);
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}

WINSIM_API BOOL WINAPI GetExitCodeProcess(HANDLE hProcess, LPDWORD lpExitCode) {
  auto process = winsim::LookupKernelObjectAs<ProcessObject>(hProcess);
  if (!process) return Fail(ERROR_INVALID_HANDLE);
  if (lpExitCode == nullptr) return Fail(ERROR_INVALID_PARAMETER);
  *lpExitCode = process->ExitCode();
  return TRUE;
}
