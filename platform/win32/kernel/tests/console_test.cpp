/*
 * Checks that wide and narrow writes to standard output land in one byte stream in call order,
 * with wide text encoded as UTF-8. The body runs in a forked child whose stdout is a pipe, and the
 * parent reads the pipe until the child's end closes.
 */
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <string>

#include <gtest/gtest.h>

namespace {

// Runs `body` in a child whose stdout is a pipe; returns what it printed.
template <typename Body>
std::string CaptureChildStdout(Body body) {
  int fds[2];
  if (::pipe(fds) != 0) return "pipe failed";
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(fds[1], STDOUT_FILENO);
    ::close(fds[0]);
    body();
    // The flush is needed because _exit skips the normal flushing of stdio buffers at exit.
    std::fflush(stdout);
    ::_exit(0);
  }
  ::close(fds[1]);
  std::string out;
  char buffer[256];
  for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;) out.append(buffer, n);
  ::close(fds[0]);
  ::waitpid(pid, nullptr, 0);
  return out;
}

TEST(Console, WideAndNarrowOutputMixAsOnTheWindowsConsole) {
  const std::string out = CaptureChildStdout([] {
    std::wcout << L"wide \u00e9\u4e2d" << std::endl;
    std::printf("narrow %d\n", 1);
    std::cout << "stream" << std::endl;
    std::wcout << L"wide again" << std::endl;
  });
  EXPECT_EQ(out, "wide \xC3\xA9\xE4\xB8\xAD\nnarrow 1\nstream\nwide again\n");
}

}  // namespace
