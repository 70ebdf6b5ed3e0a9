/*
 * Runs CreateProcessW against a test child program that is copied or linked into a fresh machine.
 * Environment variables that the child inherits steer it: PROCESS_TEST_OUT names a machine file
 * for its image path, current folder and arguments; PROCESS_TEST_SLEEP_MS delays its end;
 * PROCESS_TEST_EXIT sets its exit code. The tests check argument splitting, exit codes, timed
 * waits and waits from two threads, open handle counts, the process list and image name, and the
 * Windows codes for failures. They also use /proc to check that no process is left behind as a
 * zombie of this test process.
 */
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "win/windows.h"
#include "winsim/kernel_objects.h"
#include "winsim/processes.h"
#include "winsim/testing/fresh_machine.h"
#include "winsim/testing/machine_files.h"
#include "win/tlhelp.h"

namespace {
namespace fs = std::filesystem;

// Sets an environment variable for the test's lifetime; new processes inherit it.
class ScopedEnv {
 public:
  // Overwrites any earlier value. CreateProcessW builds the child's environment from environ, so
  // the value reaches the child.
  ScopedEnv(const char* name, const std::string& value) : name_(name) {
    ::setenv(name, value.c_str(), 1);
  }
  // Removes the variable outright; a value it had before the test is not put back.
  ~ScopedEnv() { ::unsetenv(name_); }

 private:
  // Points at the caller's string, so that string must outlive this object.
  const char* name_;
};

// The child writes one item to a line. An empty argument therefore reads back as an empty element,
// and the final newline adds no extra element.
std::vector<std::string> Lines(const std::wstring& path) {
  std::istringstream in(winsim::testing::ReadMachineFile(path));
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// PPid and state of a live process, from /proc.
bool ProcessInfo(int pid, int* ppid, char* state) {
  // The command name in parentheses may hold blanks or ')', so parsing starts after the last ')'.
  // close+2 skips ") ", leaving the state and then the parent pid. If the process is gone the text
  // is empty, no ')' is found, and the function returns false.
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::size_t close = text.rfind(')');
  if (close == std::string::npos) return false;
  std::istringstream rest(text.substr(close + 2));
  rest >> *state >> *ppid;
  return true;
}

// Zombies whose parent is this process.
int OwnZombies() {
  int count = 0;
  for (const fs::directory_entry& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    // Skips entries of /proc that are not pids, such as "self".
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    int ppid = 0;
    char state = '?';
    // A process that ends between the listing and the read fails ProcessInfo and is not counted.
    if (ProcessInfo(std::stoi(name), &ppid, &state) && ppid == ::getpid() && state == 'Z')
      ++count;
  }
  return count;
}

// dwProcessId is the host pid of the program, so the signal reaches the program itself.
bool TerminateProcessForTest(DWORD pid) { return ::kill(static_cast<pid_t>(pid), SIGKILL) == 0; }

class CreateProcessTest : public winsim::testing::MachineTest {
 protected:
  // The test child, copied to a folder whose name has a blank.
  std::wstring Child() {
    // The folder name has a blank, so the command line must quote this path; unquoted, it is cut
    // at the blank.
    const std::wstring child = L"C:\\Program Files\\Tool\\child.exe";
    // Copies once per machine, because copy_file fails when the target already exists.
    if (!winsim::testing::MachineFileExists(child)) {
      winsim::testing::MakeMachineFolder(L"C:\\Program Files\\Tool");
      fs::copy_file(PROCESS_TEST_CHILD, winsim::testing::HostPathOf(child));
    }
    return child;
  }

  // The line is taken by value because CreateProcessW wants a writable buffer. A null application
  // name makes the program the line's first word. The environment must stay null, and any flag but
  // CREATE_NO_WINDOW gives ERROR_INVALID_PARAMETER.
  BOOL Create(std::wstring command_line, PROCESS_INFORMATION* info, DWORD flags = 0,
              const wchar_t* directory = nullptr) {
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    return CreateProcessW(nullptr, command_line.data(), nullptr, nullptr, FALSE, flags, nullptr,
                          directory, &startup, info);
  }

  static std::wstring out() { return L"C:\\out.txt"; }
};

TEST_F(CreateProcessTest, ArgumentsFollowWindowsRulesAndTheExitCodeIsKept) {
  ScopedEnv out_env("PROCESS_TEST_OUT", "C:\\out.txt");
  ScopedEnv exit_env("PROCESS_TEST_EXIT", "7");
  winsim::testing::MakeMachineFolder(L"C:\\Work");
  PROCESS_INFORMATION info{};
  // The trailing "" must come through as an empty last argument.
  const std::wstring line = L"\"" + Child() +
                            LR"(" up "C:\data dir\x.conf" a\\b "c\"d" e\\\"f "")";
  // The folder is given in lower case with a forward slash, yet the child must report it as
  // C:\Work.
  ASSERT_TRUE(Create(line, &info, CREATE_NO_WINDOW, L"c:/work")) << GetLastError();
  EXPECT_NE(info.dwProcessId, 0u);
  ASSERT_EQ(WaitForSingleObject(info.hProcess, 20000), WAIT_OBJECT_0);
  DWORD code = 0;
  EXPECT_TRUE(GetExitCodeProcess(info.hProcess, &code));
  EXPECT_EQ(code, 7u);
  // The primary thread handle waits on the process, so it is already signalled.
  EXPECT_EQ(WaitForSingleObject(info.hThread, 0), WAIT_OBJECT_0);
  // The child writes argv from index 1, so the program word is absent; the first two lines are its
  // image path and folder.
  EXPECT_EQ(Lines(out()),
            (std::vector<std::string>{R"(C:\Program Files\Tool\child.exe)", R"(C:\Work)", "up",
                                      R"(C:\data dir\x.conf)", R"(a\\b)", R"(c"d)", R"(e\"f)",
                                      ""}));
  EXPECT_TRUE(CloseHandle(info.hProcess));
  EXPECT_TRUE(CloseHandle(info.hThread));
}

TEST_F(CreateProcessTest, StillActiveUntilItEndsAndWaitsTimeOut) {
  ScopedEnv sleep_env("PROCESS_TEST_SLEEP_MS", "400");
  // Taken first so that closing both handles can be checked to bring the count back to this
  // number.
  const std::size_t handles = winsim::OpenKernelHandleCount();
  PROCESS_INFORMATION info{};
  ASSERT_TRUE(Create(L"\"" + Child() + L"\"", &info)) << GetLastError();
  EXPECT_EQ(WaitForSingleObject(info.hProcess, 0), static_cast<DWORD>(WAIT_TIMEOUT));
  // Runs well inside the 400 ms sleep, so both this wait and the zero wait time out.
  EXPECT_EQ(WaitForSingleObject(info.hThread, 50), static_cast<DWORD>(WAIT_TIMEOUT));
  DWORD code = 0;
  ASSERT_TRUE(GetExitCodeProcess(info.hProcess, &code));
  EXPECT_EQ(code, STILL_ACTIVE);
  // Two threads wait at once; both see the end.
  DWORD other = WAIT_FAILED;
  // Waits through the thread handle while the main thread waits on the process; the two waits must
  // both end.
  std::thread waiter([&] { other = WaitForSingleObject(info.hThread, INFINITE); });
  EXPECT_EQ(WaitForSingleObject(info.hProcess, INFINITE), WAIT_OBJECT_0);
  waiter.join();
  EXPECT_EQ(other, WAIT_OBJECT_0);
  ASSERT_TRUE(GetExitCodeProcess(info.hProcess, &code));
  // Zero because PROCESS_TEST_EXIT is not set here.
  EXPECT_EQ(code, 0u);
  CloseHandle(info.hProcess);
  CloseHandle(info.hThread);
  EXPECT_EQ(winsim::OpenKernelHandleCount(), handles);
  // Once closed, the handle no longer looks up.
  EXPECT_FALSE(GetExitCodeProcess(info.hProcess, &code));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

TEST_F(CreateProcessTest, AStartedProcessIsListedUnderItsNameWhileItRuns) {
  ScopedEnv sleep_env("PROCESS_TEST_SLEEP_MS", "5000");
  PROCESS_INFORMATION info{};
  ASSERT_TRUE(Create(L"\"" + Child() + L"\"", &info)) << GetLastError();
  // Looks the pid up in the process list and gives an empty name when it is absent.
  const auto listed = [&] {
    for (const auto& p : winsim::processes::RunningProcesses()) {
      if (p.pid == info.dwProcessId) return p.image;
    }
    return std::wstring();
  };
  // The list must carry the Windows path the program was started by, not its host path.
  EXPECT_EQ(listed(), Child());
  ASSERT_TRUE(TerminateProcessForTest(info.dwProcessId));
  EXPECT_EQ(WaitForSingleObject(info.hProcess, 20000), WAIT_OBJECT_0);
  // Once the wait on the killed process has returned, its pid must be gone from the list.
  EXPECT_EQ(listed(), L"");
  CloseHandle(info.hProcess);
  CloseHandle(info.hThread);
}

// Started by a Windows path whose file is a link to the build's program, the process names its
// image by that path, and so does the process list.
TEST_F(CreateProcessTest, AProgramStartedThroughALinkReportsTheWindowsPathItWasStartedBy) {
  ScopedEnv out_env("PROCESS_TEST_OUT", "C:\\out.txt");
  ScopedEnv sleep_env("PROCESS_TEST_SLEEP_MS", "3000");
  winsim::testing::MakeMachineFolder(L"C:\\Program Files\\Linked");
  fs::create_symlink(PROCESS_TEST_CHILD,
                     winsim::testing::HostPathOf(L"C:\\Program Files\\Linked\\Run.exe"));
  PROCESS_INFORMATION info{};
  // The path is written in mixed case, but the image must be the stored spelling of the folder and
  // the link, not the link's target.
  ASSERT_TRUE(Create(L"\"c:\\program files\\LINKED\\run.exe\" x", &info)) << GetLastError();
  const std::wstring image = L"C:\\Program Files\\Linked\\Run.exe";
  std::wstring listed;
  for (const auto& p : winsim::processes::RunningProcesses()) {
    if (p.pid == info.dwProcessId) listed = p.image;
  }
  EXPECT_EQ(listed, image);
  HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, info.dwProcessId);
  ASSERT_NE(process, nullptr);
  wchar_t name[MAX_PATH] = {};
  DWORD size = MAX_PATH;
  ASSERT_TRUE(QueryFullProcessImageNameW(process, 0, name, &size));
  // The string is built from size as written back by the call.
  EXPECT_EQ(std::wstring(name, size), image);
  CloseHandle(process);
  ASSERT_EQ(WaitForSingleObject(info.hProcess, 20000), WAIT_OBJECT_0);
  const std::vector<std::string> lines = Lines(out());
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines[0], R"(C:\Program Files\Linked\Run.exe)");
  EXPECT_EQ(lines[2], "x");
  CloseHandle(info.hProcess);
  CloseHandle(info.hThread);
}

TEST_F(CreateProcessTest, FailuresGiveWindowsCodesAndNoHandles) {
  winsim::testing::PlantFile(L"C:\\notes.exe", "not a program\n");
  ::chmod(winsim::testing::HostPathOf(L"C:\\notes.exe").c_str(), 0755);
  const fs::path plain = winsim::testing::HostPathOf(L"C:\\plain.exe");
  fs::copy_file(PROCESS_TEST_CHILD, plain);
  ::chmod(plain.c_str(), 0644);
  const std::wstring child = L"\"" + Child() + L"\"";
  // notes.exe is executable but is text, so execve fails with ENOEXEC and gives 193. The unquoted
  // Child() line is cut at "C:\Program", which does not exist and gives 2. An empty line leaves no
  // program word and gives 87.
  const struct {
    const char* name;
    std::wstring line;
    DWORD flags;
    DWORD error;
  } cases[] = {
      {"missing program", L"\"C:\\wg.exe\" up", 0, 2},
      {"missing folder", L"\"C:\\no\\wg.exe\"", 0, 3},
      {"unquoted path cut at the blank", Child(), 0, 2},
      {"not executable", L"c:\\PLAIN.exe", 0, 5},
      {"not a program", L"C:\\notes.exe", 0, 193},
      {"a host path is no Windows path", L"\"" + fs::path(PROCESS_TEST_CHILD).wstring() + L"\"", 0, 3},
      {"a bare name not found", L"no_such_program", 0, 2},
      {"empty command line", L"", 0, 87},
      {"creation flag not simulated", child, 0x00000010 /* CREATE_NEW_CONSOLE */, 87},
  };
  const std::size_t handles = winsim::OpenKernelHandleCount();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PROCESS_INFORMATION info{};
    EXPECT_FALSE(Create(c.line, &info, c.flags));
    EXPECT_EQ(GetLastError(), c.error);
    // No failure may hand out a process handle.
    EXPECT_EQ(info.hProcess, nullptr);
  }
  EXPECT_EQ(winsim::OpenKernelHandleCount(), handles);
  // Failures that reach the fork must still leave no zombie here.
  EXPECT_EQ(OwnZombies(), 0);
}

// Whether or not anyone waits, no process stays behind as this process's zombie; closing the
// handles leaves the process running, as on Windows.
TEST_F(CreateProcessTest, NoZombiesAndClosedHandlesLeaveTheProcessRunning) {
  PROCESS_INFORMATION quick{};
  // This child ends at once, and its handles are closed without any wait.
  ASSERT_TRUE(Create(L"\"" + Child() + L"\"", &quick));
  CloseHandle(quick.hProcess);
  CloseHandle(quick.hThread);

  ScopedEnv sleep_env("PROCESS_TEST_SLEEP_MS", "60000");
  PROCESS_INFORMATION slow{};
  ASSERT_TRUE(Create(L"\"" + Child() + L"\"", &slow));
  const int pid = static_cast<int>(slow.dwProcessId);
  CloseHandle(slow.hProcess);
  CloseHandle(slow.hThread);
  int ppid = 0;
  char state = '?';
  ASSERT_TRUE(ProcessInfo(pid, &ppid, &state));
  // The program's parent is the waiter, not this process.
  EXPECT_NE(ppid, ::getpid());
  // The program is still running after both of its handles were closed.
  EXPECT_EQ(::kill(pid, 0), 0);
  ::kill(pid, SIGKILL);

  // Polls for up to 10 seconds in 20 ms steps before the final check.
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (OwnZombies() != 0 && std::chrono::steady_clock::now() < limit)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(OwnZombies(), 0);
}

}  // namespace
