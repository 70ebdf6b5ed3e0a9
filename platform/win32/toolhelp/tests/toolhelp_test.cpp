// Process snapshots and image paths over the machine's running processes.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "win/tlhelp.h"
#include "winsim/kernel_objects.h"
#include "winsim/processes.h"
#include "winsim/testing/fresh_machine.h"

namespace {

// A host process that sleeps until killed.
class Sleeper {
 public:
  Sleeper() {
    pid_ = ::fork();
    if (pid_ == 0) {
      ::execlp("sleep", "sleep", "60", static_cast<char*>(nullptr));
      ::_exit(127);
    }
  }
  ~Sleeper() { Kill(); }
  void Kill() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }
  int pid() const { return pid_; }

 private:
  int pid_ = -1;
};

struct Listed {
  DWORD pid;
  std::wstring name;
};

std::vector<Listed> Snapshot() {
  std::vector<Listed> out;
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  EXPECT_NE(snapshot, INVALID_HANDLE_VALUE);
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  for (BOOL ok = Process32FirstW(snapshot, &entry); ok; ok = Process32NextW(snapshot, &entry)) {
    out.push_back({entry.th32ProcessID, entry.szExeFile});
  }
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_MORE_FILES));
  CloseHandle(snapshot);
  return out;
}

std::wstring ImageOf(DWORD pid, DWORD access, DWORD* error) {
  HANDLE process = OpenProcess(access, FALSE, pid);
  if (process == nullptr) {
    *error = GetLastError();
    return L"";
  }
  wchar_t path[MAX_PATH];
  DWORD size = MAX_PATH;
  std::wstring image;
  if (QueryFullProcessImageNameW(process, 0, path, &size)) {
    image.assign(path, size);
    *error = 0;
  } else {
    *error = GetLastError();
  }
  CloseHandle(process);
  return image;
}

class ToolhelpTest : public winsim::testing::MachineTest {
 protected:
  void TearDown() override { ::unsetenv("WINSIM_ELEVATED"); }
};

TEST_F(ToolhelpTest, SnapshotListsTheCallerAndRecordedProcessesWhileTheyLive) {
  const std::size_t handles = winsim::OpenKernelHandleCount();
  Sleeper game;
  winsim::processes::RecordProcess(game.pid(), L"C:\\Games\\Orbit\\orbit.exe", "User");

  std::vector<Listed> listed = Snapshot();
  ASSERT_GE(listed.size(), 2u);
  EXPECT_EQ(listed[0].pid, static_cast<DWORD>(::getpid()));
  EXPECT_EQ(listed[0].name, L"winsim_toolhelp_tests");
  EXPECT_EQ(listed[1].pid, static_cast<DWORD>(game.pid()));
  EXPECT_EQ(listed[1].name, L"orbit.exe");

  const DWORD pid = static_cast<DWORD>(game.pid());
  game.Kill();
  listed = Snapshot();
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_NE(listed[0].pid, pid);
  EXPECT_EQ(winsim::OpenKernelHandleCount(), handles);
}

TEST_F(ToolhelpTest, ImagePathAndAccessRights) {
  Sleeper service;
  winsim::processes::RecordProcess(service.pid(), L"C:\\Program Files\\Orvane\\svc.exe", "SYSTEM");
  const DWORD pid = static_cast<DWORD>(service.pid());
  struct Case {
    const char* name;
    const char* elevated;
    DWORD access;
    std::wstring image;
    DWORD error;
  };
  const Case cases[] = {
      {"limited, unelevated", "0", PROCESS_QUERY_LIMITED_INFORMATION,
       L"C:\\Program Files\\Orvane\\svc.exe", 0},
      {"full query, elevated", "1", PROCESS_QUERY_INFORMATION | PROCESS_VM_READ,
       L"C:\\Program Files\\Orvane\\svc.exe", 0},
      {"full query, unelevated", "0", PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, L"",
       ERROR_ACCESS_DENIED},
      {"no query right", "1", PROCESS_TERMINATE, L"", ERROR_ACCESS_DENIED},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ::setenv("WINSIM_ELEVATED", c.elevated, 1);
    DWORD error = 99;
    EXPECT_EQ(ImageOf(pid, c.access, &error), c.image);
    EXPECT_EQ(error, c.error);
  }
  DWORD error = 0;
  EXPECT_EQ(ImageOf(0x7ffffff0, PROCESS_QUERY_LIMITED_INFORMATION, &error), L"");
  EXPECT_EQ(error, static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST_F(ToolhelpTest, ShortBufferAndBadArguments) {
  HANDLE self = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, GetCurrentProcessId());
  ASSERT_NE(self, nullptr);
  wchar_t small[4];
  DWORD size = 4;
  EXPECT_FALSE(QueryFullProcessImageNameW(self, 0, small, &size));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  CloseHandle(self);

  EXPECT_EQ(CreateToolhelp32Snapshot(TH32CS_SNAPMODULE, 0), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  PROCESSENTRY32W entry{};
  entry.dwSize = 8;
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  EXPECT_FALSE(Process32FirstW(snapshot, &entry));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BAD_LENGTH));
  CloseHandle(snapshot);
}

}  // namespace
