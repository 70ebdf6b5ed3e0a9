// Forked children for tests of objects that outlive or die with another process.
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

#include <gtest/gtest.h>

namespace wfp_test {

// Runs fn in a forked child and returns its exit status (or -1 if it did not exit normally).
inline int InChild(const std::function<int()>& fn) {
  const pid_t pid = ::fork();
  if (pid == 0) ::_exit(fn());
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Starts a child that runs fn, tells the parent it is ready, and waits to be killed.
inline pid_t HoldingChild(const std::function<void()>& fn) {
  int fds[2];
  EXPECT_EQ(::pipe(fds), 0);
  const pid_t pid = ::fork();
  if (pid == 0) {
    fn();
    const char ready = 'r';
    (void)!::write(fds[1], &ready, 1);
    for (;;) ::pause();
  }
  char c = 0;
  (void)!::read(fds[0], &c, 1);
  ::close(fds[0]);
  ::close(fds[1]);
  return pid;
}

inline void Kill(pid_t pid) {
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
}

}  // namespace wfp_test
