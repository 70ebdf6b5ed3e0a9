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

namespace {
namespace fs = std::filesystem;

// Sets an environment variable for the test's lifetime; new processes inherit it.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value) : name_(name) {
    ::setenv(name, value.c_str(), 1);
  }
  ~ScopedEnv() { ::unsetenv(name_); }

 private:
  const char* name_;
};

std::vector<std::string> Lines(const fs::path& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// PPid and state of a live process, from /proc.
bool ProcessInfo(int pid, int* ppid, char* state) {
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
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    int ppid = 0;
    char state = '?';
    if (ProcessInfo(std::stoi(name), &ppid, &state) && ppid == ::getpid() && state == 'Z')
      ++count;
  }
  return count;
}

bool TerminateProcessForTest(DWORD pid) { return ::kill(static_cast<pid_t>(pid), SIGKILL) == 0; }

class CreateProcessTest : public winsim::testing::MachineTest {
 protected:
  // The test child, copied to a folder whose name has a blank.
  fs::path Child() {
    const fs::path dir = machine_.root() / "Program Files" / "Tool";
    fs::create_directories(dir);
    const fs::path child = dir / "child.exe";
    if (!fs::exists(child)) fs::copy_file(PROCESS_TEST_CHILD, child);
    return child;
  }

  BOOL Create(std::wstring command_line, PROCESS_INFORMATION* info, DWORD flags = 0,
              const wchar_t* directory = nullptr) {
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    return CreateProcessW(nullptr, command_line.data(), nullptr, nullptr, FALSE, flags, nullptr,
                          directory, &startup, info);
  }

  fs::path out() const { return machine_.root() / "out.txt"; }
};

TEST_F(CreateProcessTest, ArgumentsFollowWindowsRulesAndTheExitCodeIsKept) {
  ScopedEnv out_env("PROCESS_TEST_OUT", out().string());
  ScopedEnv exit_env("PROCESS_TEST_EXIT", "7");
  const fs::path work = machine_.root() / "work";
  fs::create_directories(work);
  PROCESS_INFORMATION info{};
  const std::wstring line = L"\"" + Child().wstring() +
                            LR"(" up "C:\data dir\x.conf" a\\b "c\"d" e\\\"f "")";
  ASSERT_TRUE(Create(line, &info, CREATE_NO_WINDOW, work.wstring().c_str())) << GetLastError();
  EXPECT_NE(info.dwProcessId, 0u);
  ASSERT_EQ(WaitForSingleObject(info.hProcess, 20000), WAIT_OBJECT_0);
  DWORD code = 0;
  EXPECT_TRUE(GetExitCodeProcess(info.hProcess, &code));
  EXPECT_EQ(code, 7u);
  EXPECT_EQ(WaitForSingleObject(info.hThread, 0), WAIT_OBJECT_0);
  EXPECT_EQ(Lines(out()), (std::vector<std::string>{work.string(), "up", R"(C:\data dir\x.conf)",
                                                    R"(a\\b)", R"(c"d)", R"(e\"f)", ""}));
  EXPECT_TRUE(CloseHandle(info.hProcess));
  EXPECT_TRUE(CloseHandle(info.hThread));
}

TEST_F(CreateProcessTest, StillActiveUntilItEndsAndWaitsTimeOut) {
  ScopedEnv sleep_env("PROCESS_TEST_SLEEP_MS", "400");
  const std::size_t handles = winsim::OpenKernelHandleCount();
  PROCESS_INFORMATION info{};
  ASSERT_TRUE(Create(L"\"" + Child().wstring() + L"\"", &info)) << GetLastError();
  EXPECT_EQ(WaitForSingleObject(info.hProcess, 0), static_cast<DWORD>(WAIT_TIMEOUT));
  EXPECT_EQ(WaitForSingleObject(info.hThread, 50), static_cast<DWORD>(WAIT_TIMEOUT));
  DWORD code = 0;
  ASSERT_TRUE(GetExitCodeProcess(info.hProcess, &code));
  EXPECT_EQ(code, STILL_ACTIVE);
  // Two threads wait at once; both see the end.
  DWORD other = WAIT_FAILED;
  std::thread waiter([&] { other = WaitForSingleObject(info.hThread, INFINITE); });
  EXPECT_EQ(WaitForSingleObject(info.hProcess, INFINITE), WAIT_OBJECT_0);
  waiter.join();
  EXPECT_EQ(other, WAIT_OBJECT_0);
  ASSERT_TRUE(GetExitCodeProcess(info.hProcess, &code));
  EXPECT_EQ(code, 0u);
  CloseHandle(info.hProcess);
  CloseHandle(info.hThread);
  EXPECT_EQ(winsim::OpenKernelHandleCount(), handles);
  EXPECT_FALSE(GetExitCodeProcess(info.hProcess, &code));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

TEST_F(CreateProcessTest, AStartedProcessIsListedUnderItsNameWhileItRuns) {
  ScopedEnv sleep_env("PROCESS_TEST_SLEEP_MS", "5000");
  PROCESS_INFORMATION info{};
  ASSERT_TRUE(Create(L"\"" + Child().wstring() + L"\"", &info)) << GetLastError();
  const auto listed = [&] {
    for (const auto& p : winsim::processes::RunningProcesses()) {
      if (p.pid == info.dwProcessId) return p.image;
    }
    return std::wstring();
  };
  EXPECT_EQ(listed(), Child().wstring());
  ASSERT_TRUE(TerminateProcessForTest(info.dwProcessId));
  EXPECT_EQ(WaitForSingleObject(info.hProcess, 20000), WAIT_OBJECT_0);
  EXPECT_EQ(listed(), L"");
  CloseHandle(info.hProcess);
  CloseHandle(info.hThread);
}

TEST_F(CreateProcessTest, FailuresGiveWindowsCodesAndNoHandles) {
  const fs::path text = machine_.root() / "notes.exe";
  std::ofstream(text) << "not a program\n";
  ::chmod(text.c_str(), 0755);
  const fs::path plain = machine_.root() / "plain.exe";
  fs::copy_file(PROCESS_TEST_CHILD, plain);
  ::chmod(plain.c_str(), 0644);
  const std::wstring child = L"\"" + Child().wstring() + L"\"";
  const struct {
    const char* name;
    std::wstring line;
    DWORD flags;
    DWORD error;
  } cases[] = {
      {"missing program", L"\"" + (machine_.root() / "wg.exe").wstring() + L"\" up", 0, 2},
      {"missing folder", L"\"" + (machine_.root() / "no" / "wg.exe").wstring() + L"\"", 0, 3},
      {"unquoted path cut at the blank", Child().wstring(), 0, 2},
      {"not executable", plain.wstring(), 0, 5},
      {"not a program", text.wstring(), 0, 193},
      {"empty command line", L"", 0, 87},
      {"creation flag not simulated", child, 0x00000010 /* CREATE_NEW_CONSOLE */, 87},
  };
  const std::size_t handles = winsim::OpenKernelHandleCount();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PROCESS_INFORMATION info{};
    EXPECT_FALSE(Create(c.line, &info, c.flags));
    EXPECT_EQ(GetLastError(), c.error);
    EXPECT_EQ(info.hProcess, nullptr);
  }
  EXPECT_EQ(winsim::OpenKernelHandleCount(), handles);
  EXPECT_EQ(OwnZombies(), 0);
}

// Whether or not anyone waits, no process stays behind as this process's zombie; closing the
// handles leaves the process running, as on Windows.
TEST_F(CreateProcessTest, NoZombiesAndClosedHandlesLeaveTheProcessRunning) {
  PROCESS_INFORMATION quick{};
  ASSERT_TRUE(Create(L"\"" + Child().wstring() + L"\"", &quick));
  CloseHandle(quick.hProcess);
  CloseHandle(quick.hThread);

  ScopedEnv sleep_env("PROCESS_TEST_SLEEP_MS", "60000");
  PROCESS_INFORMATION slow{};
  ASSERT_TRUE(Create(L"\"" + Child().wstring() + L"\"", &slow));
  const int pid = static_cast<int>(slow.dwProcessId);
  CloseHandle(slow.hProcess);
  CloseHandle(slow.hThread);
  int ppid = 0;
  char state = '?';
  ASSERT_TRUE(ProcessInfo(pid, &ppid, &state));
  EXPECT_NE(ppid, ::getpid());
  EXPECT_EQ(::kill(pid, 0), 0);
  ::kill(pid, SIGKILL);

  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (OwnZombies() != 0 && std::chrono::steady_clock::now() < limit)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(OwnZombies(), 0);
}

}  // namespace
