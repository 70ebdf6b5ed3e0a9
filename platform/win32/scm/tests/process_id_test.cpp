#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "process_id.h"

using winsim::scm::IsAlive;
using winsim::scm::ProcessId;
using winsim::scm::ProcessStartTime;
using winsim::scm::SelfProcess;

namespace {

// The calling process and others are told apart by pid and start time alike: a pid reused by a
// later process never makes the earlier one alive again.
TEST(ProcessId, AliveOnlyWithItsOwnPidAndStartTime) {
  const ProcessId self = SelfProcess();
  ASSERT_EQ(self.pid, ::getpid());
  ASSERT_NE(self.start, 0u);
  const pid_t child = ::fork();
  if (child == 0) {
    for (;;) ::pause();
  }
  const ProcessId running{child, ProcessStartTime(child)};
  ASSERT_NE(running.start, 0u);
  struct Case {
    const char* what;
    ProcessId process;
    bool alive;
  } cases[] = {{"this process", self, true},
               {"an earlier process under this pid", {self.pid, self.start - 1}, false},
               {"no pid", {0, self.start}, false},
               {"another running process", running, true},
               {"an earlier process under its pid", {child, running.start - 1}, false}};
  for (const Case& c : cases) EXPECT_EQ(IsAlive(c.process), c.alive) << c.what;

  ::kill(child, SIGKILL);
  siginfo_t info{};
  ::waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOWAIT);
  EXPECT_FALSE(IsAlive(running)) << "a zombie";
  ::waitpid(child, nullptr, 0);
  EXPECT_FALSE(IsAlive(running)) << "reaped";
}

// A forked child is a process of its own, though its parent had asked who it was before.
TEST(ProcessId, AForkedChildIsItselfAndSeesItsParentAlive) {
  const ProcessId parent = SelfProcess();
  const pid_t child = ::fork();
  if (child == 0) {
    const ProcessId self = SelfProcess();
    const bool own = self.pid == ::getpid() && self.start == ProcessStartTime(::getpid());
    ::_exit(own && IsAlive(parent) && IsAlive(self) ? 0 : 1);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

}  // namespace
