#include "launch.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "win/windows.h"
#include "winsim/machine.h"

extern char** environ;

namespace winsim::scm {

namespace {

struct Message {
  int kind;  // 1: pid of the service process, 2: errno of a failed exec or fork
  int value;
};

std::uint32_t ErrnoToWin32(int e) {
  switch (e) {
    case ENOENT:
    case ENOTDIR:
      return ERROR_FILE_NOT_FOUND;
    case EACCES:
    case EPERM:
      return ERROR_ACCESS_DENIED;
    case ENOEXEC:
      return 193;  // ERROR_BAD_EXE_FORMAT
    default:
      return ERROR_NOT_ENOUGH_MEMORY;
  }
}

void WriteMessage(int fd, Message m) {
  while (::write(fd, &m, sizeof m) < 0 && errno == EINTR) {
  }
}

void CloseFrom(int first, long max_fd) {
#ifdef SYS_close_range
  if (::syscall(SYS_close_range, first, ~0U, 0) == 0) return;
#endif
  for (long fd = first; fd < max_fd; ++fd) ::close(static_cast<int>(fd));
}

}  // namespace

std::uint32_t LaunchDetached(const LaunchRequest& request, int* pid) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(request.program, ec)) return ERROR_FILE_NOT_FOUND;
  if (::access(request.program.c_str(), X_OK) != 0) return ERROR_ACCESS_DENIED;

  // Everything the children need is built before fork: after it only async-signal-safe calls.
  std::map<std::string, std::string> env;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
    const char* eq = std::strchr(*e, '=');
    if (eq != nullptr) env[std::string(*e, static_cast<std::size_t>(eq - *e))] = eq + 1;
  }
  for (const auto& name : request.env_unset) env.erase(name);
  for (const auto& [name, value] : request.env_set) env[name] = value;
  std::vector<std::string> env_text;
  for (const auto& [name, value] : env) env_text.push_back(name + "=" + value);
  std::vector<char*> envp;
  for (auto& s : env_text) envp.push_back(s.data());
  envp.push_back(nullptr);
  std::vector<std::string> argv_text = request.argv;
  std::vector<char*> argv;
  for (auto& s : argv_text) argv.push_back(s.data());
  argv.push_back(nullptr);
  const std::string program = request.program.string();
  const std::string cwd = request.working_dir.string();
  const long max_fd = std::min(::sysconf(_SC_OPEN_MAX), 65536L);

  const int null_fd = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  const int log_fd =
      ::open(request.console_log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  int pipe_fds[2];
  if (null_fd < 0 || ::pipe2(pipe_fds, O_CLOEXEC) != 0) {
    if (null_fd >= 0) ::close(null_fd);
    if (log_fd >= 0) ::close(log_fd);
    return ERROR_NOT_ENOUGH_MEMORY;
  }

  const pid_t middle = ::fork();
  if (middle == 0) {
    ::setsid();
    const pid_t service = ::fork();
    if (service < 0) {
      WriteMessage(pipe_fds[1], {2, errno});
      ::_exit(1);
    }
    if (service == 0) {
      sigset_t all;
      ::sigemptyset(&all);
      ::sigprocmask(SIG_SETMASK, &all, nullptr);
      struct sigaction dfl {};
      dfl.sa_handler = SIG_DFL;
      ::sigaction(SIGPIPE, &dfl, nullptr);
      ::dup2(null_fd, 0);
      ::dup2(log_fd >= 0 ? log_fd : null_fd, 1);
      ::dup2(log_fd >= 0 ? log_fd : null_fd, 2);
      if (!cwd.empty() && ::chdir(cwd.c_str()) != 0) {
        // Windows would not start the service either; report it like a failed exec.
        WriteMessage(pipe_fds[1], {2, errno});
        ::_exit(127);
      }
      // Keep only the report pipe (closed by exec) besides the standard handles.
      int fd = pipe_fds[1];
      if (fd != 3 && ::dup3(fd, 3, O_CLOEXEC) == 3) fd = 3;
      CloseFrom(fd + 1, max_fd);
      ::execve(program.c_str(), argv.data(), envp.data());
      WriteMessage(fd, {2, errno});
      ::_exit(127);
    }
    WriteMessage(pipe_fds[1], {1, service});
    ::_exit(0);
  }
  ::close(pipe_fds[1]);
  ::close(null_fd);
  if (log_fd >= 0) ::close(log_fd);
  if (middle < 0) {
    ::close(pipe_fds[0]);
    return ERROR_NOT_ENOUGH_MEMORY;
  }
  while (::waitpid(middle, nullptr, 0) < 0 && errno == EINTR) {
  }
  int service_pid = 0;
  int exec_error = 0;
  Message m{};
  while (true) {
    const ssize_t n = ::read(pipe_fds[0], &m, sizeof m);
    if (n < 0 && errno == EINTR) continue;
    if (n != static_cast<ssize_t>(sizeof m)) break;
    if (m.kind == 1) service_pid = m.value;
    if (m.kind == 2) exec_error = m.value;
  }
  ::close(pipe_fds[0]);
  if (exec_error != 0 || service_pid <= 0) return ErrnoToWin32(exec_error);
  *pid = service_pid;
  return 0;
}

}  // namespace winsim::scm
