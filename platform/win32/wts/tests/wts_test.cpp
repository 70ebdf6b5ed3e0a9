#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "win/shell.h"
#include "win/wts.h"
#include "winsim/kernel_objects.h"
#include "winsim/machine.h"
#include "winsim/sessions.h"
#include "winsim/testing/fresh_machine.h"

namespace {

using winsim::sessions::Session;

// Runs a test as another account, the way processes of the service manager run as SYSTEM.
class AsUser {
 public:
  explicit AsUser(const char* user) { ::setenv("WINSIM_USER", user, 1); }
  ~AsUser() { ::unsetenv("WINSIM_USER"); }
};

struct Listed {
  DWORD id;
  std::wstring station;
  WTS_CONNECTSTATE_CLASS state;
  bool operator==(const Listed&) const = default;
};

std::vector<Listed> Enumerate() {
  PWTS_SESSION_INFOW info = nullptr;
  DWORD count = 0;
  EXPECT_TRUE(WTSEnumerateSessionsW(WTS_CURRENT_SERVER_HANDLE, 0, 1, &info, &count));
  std::vector<Listed> out;
  for (DWORD i = 0; i < count; ++i)
    out.push_back({info[i].SessionId, info[i].pWinStationName, info[i].State});
  WTSFreeMemory(info);
  return out;
}

// The user a token stands for, through the per-user folder the shell gives it.
std::wstring LocalAppDataOf(HANDLE token) {
  PWSTR path = nullptr;
  if (FAILED(SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, token, &path))) return L"<none>";
  std::wstring text(path);
  CoTaskMemFree(path);
  return text;
}

std::wstring Wide(const std::string& s) { return std::wstring(s.begin(), s.end()); }

class Sessions : public winsim::testing::MachineTest {};

TEST_F(Sessions, NewMachineHasTheInteractiveUserAtTheConsole) {
  EXPECT_EQ(WTSGetActiveConsoleSessionId(), 1u);
  EXPECT_EQ(Enumerate(),
            (std::vector<Listed>{{0, L"Services", WTSDisconnected}, {1, L"Console", WTSActive}}));
}

TEST_F(Sessions, EnumerationKeepsTheMachinesOrder) {
  winsim::sessions::SetSessions(3, {{3, "Console", WTSConnected, ""},
                                    {0, "Services", WTSDisconnected, ""},
                                    {2, "RDP-Tcp#7", WTSActive, "Remote"}});
  EXPECT_EQ(Enumerate(), (std::vector<Listed>{{3, L"Console", WTSConnected},
                                              {0, L"Services", WTSDisconnected},
                                              {2, L"RDP-Tcp#7", WTSActive}}));
}

TEST_F(Sessions, EnumerationRefusesOtherServersAndVersions) {
  PWTS_SESSION_INFOW info = nullptr;
  DWORD count = 0;
  struct Case {
    HANDLE server;
    DWORD reserved, version, error;
  };
  for (const Case& c :
       {Case{nullptr, 0, 2, ERROR_INVALID_PARAMETER}, Case{nullptr, 1, 1, ERROR_INVALID_PARAMETER},
        Case{reinterpret_cast<HANDLE>(0x1234), 0, 1, ERROR_INVALID_HANDLE}}) {
    SetLastError(0);
    EXPECT_FALSE(WTSEnumerateSessionsW(c.server, c.reserved, c.version, &info, &count));
    EXPECT_EQ(GetLastError(), c.error);
  }
}

TEST_F(Sessions, NoConsoleSessionReadsAsAllOnes) {
  winsim::sessions::SetSessions(winsim::sessions::kNoConsoleSession,
                                {{0, "Services", WTSDisconnected, ""}});
  EXPECT_EQ(WTSGetActiveConsoleSessionId(), 0xFFFFFFFFu);
  // A console id naming a session that is gone is no console either.
  winsim::sessions::SetSessions(5, {{0, "Services", WTSDisconnected, ""}});
  EXPECT_EQ(WTSGetActiveConsoleSessionId(), 0xFFFFFFFFu);
}

TEST_F(Sessions, SystemGetsTheTokenOfTheSessionsUser) {
  winsim::sessions::SetSessions(1, {{0, "Services", WTSDisconnected, ""},
                                    {1, "Console", WTSActive, "Alice"},
                                    {2, "RDP-Tcp#0", WTSDisconnected, "Bob"}});
  AsUser system("SYSTEM");
  const std::size_t handles_before = winsim::OpenKernelHandleCount();
  for (const auto& [session, user] : {std::pair{1u, "Alice"}, std::pair{2u, "Bob"}}) {
    HANDLE token = nullptr;
    ASSERT_TRUE(WTSQueryUserToken(session, &token)) << GetLastError();
    EXPECT_EQ(LocalAppDataOf(token), L"C:\\Users\\" + Wide(user) + L"\\AppData\\Local");
    EXPECT_TRUE(CloseHandle(token));
  }
  EXPECT_EQ(winsim::OpenKernelHandleCount(), handles_before);
}

TEST_F(Sessions, TokenQueryFailures) {
  winsim::sessions::SetSessions(
      1, {{0, "Services", WTSDisconnected, ""}, {1, "Console", WTSConnected, ""}});
  AsUser system("SYSTEM");
  struct Case {
    ULONG session;
    DWORD error;
  };
  for (const Case& c :
       {Case{0, ERROR_NO_TOKEN}, Case{1, ERROR_NO_TOKEN}, Case{7, ERROR_CTX_WINSTATION_NOT_FOUND},
        Case{0xFFFFFFFF, ERROR_CTX_WINSTATION_NOT_FOUND}}) {
    HANDLE token = reinterpret_cast<HANDLE>(0x1);
    EXPECT_FALSE(WTSQueryUserToken(c.session, &token));
    EXPECT_EQ(GetLastError(), c.error) << c.session;
    EXPECT_EQ(token, nullptr);
  }
  EXPECT_FALSE(WTSQueryUserToken(1, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST_F(Sessions, OnlySystemMayAskForAUserToken) {
  const std::size_t handles_before = winsim::OpenKernelHandleCount();
  for (const char* user : {"User", "Administrator"}) {
    AsUser caller(user);
    HANDLE token = nullptr;
    EXPECT_FALSE(WTSQueryUserToken(1, &token));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PRIVILEGE_NOT_HELD)) << user;
    EXPECT_EQ(token, nullptr);
  }
  EXPECT_EQ(winsim::OpenKernelHandleCount(), handles_before);
}

TEST_F(Sessions, SessionsAreSharedThroughTheMachine) {
  const std::vector<Session> set{{4, "Console", WTSActive, "Carol"}};
  winsim::sessions::SetSessions(4, set);
  EXPECT_EQ(winsim::sessions::ListSessions(), set);
  EXPECT_EQ(winsim::sessions::ConsoleSessionId(), 4u);
  EXPECT_THROW(winsim::sessions::SetSessions(4, {{4, "Console", 42, "Carol"}}),
               std::invalid_argument);
}

}  // namespace
