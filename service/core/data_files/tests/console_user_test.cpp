#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "data_files/data_files.h"
#include "test_support.h"
#include "win/wts.h"
#include "winsim/kernel_objects.h"
#include "winsim/machine.h"
#include "winsim/sessions.h"

namespace {

using namespace files_test;
using winsim::sessions::kNoConsoleSession;
using winsim::sessions::Session;

const Session kServices{0, "Services", WTSDisconnected, ""};

class ConsoleUserTemp : public ServiceTest {
 protected:
  static std::wstring TempOf(const std::string& user) {
    return L"C:\\Users\\" + std::wstring(user.begin(), user.end()) + L"\\AppData\\Local\\Temp";
  }
};

TEST_F(ConsoleUserTemp, UserAtTheConsole) {
  winsim::sessions::SetSessions(
      1, {kServices, {1, "Console", WTSActive, "Alice"}, {2, "RDP-Tcp#0", WTSActive, "Bob"}});
  const std::size_t handles_before = winsim::OpenKernelHandleCount();
  std::wstring dir;
  ASSERT_TRUE(common::file::GetWireguardConfPath2(dir));
  EXPECT_EQ(dir, TempOf("Alice"));
  EXPECT_TRUE(Log().empty());
  EXPECT_EQ(winsim::OpenKernelHandleCount(), handles_before);  // the token is closed
}

TEST_F(ConsoleUserTemp, FallsBackToTheFirstActiveSessionWithAUser) {
  struct Case {
    const char* name;
    std::uint32_t console;
    std::vector<Session> sessions;
    unsigned console_error;
    std::string user;
  };
  const Case cases[] = {
      {"console at the logon screen, remote user active",
       1,
       {kServices, {1, "Console", WTSConnected, ""}, {2, "RDP-Tcp#0", WTSActive, "Bob"}},
       ERROR_NO_TOKEN,
       "Bob"},
      {"no console, a disconnected user before an active one",
       kNoConsoleSession,
       {kServices,
        {3, "RDP-Tcp#1", WTSDisconnected, "Carol"},
        {4, "RDP-Tcp#2", WTSActive, "Dave"},
        {5, "RDP-Tcp#3", WTSActive, "Erin"}},
       ERROR_CTX_WINSTATION_NOT_FOUND,
       "Dave"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    log_.clear();
    winsim::sessions::SetSessions(c.console, c.sessions);
    const std::size_t handles_before = winsim::OpenKernelHandleCount();
    std::wstring dir;
    ASSERT_TRUE(common::file::GetWireguardConfPath2(dir));
    EXPECT_EQ(dir, TempOf(c.user));
    EXPECT_EQ(Log(), (std::vector<Line>{
                         {plog::info, "query user token error: " + std::to_string(c.console_error)},
                         {plog::info, "get user token "}}));
    EXPECT_EQ(winsim::OpenKernelHandleCount(), handles_before);
  }
}

TEST_F(ConsoleUserTemp, NobodyLoggedOn) {
  struct Case {
    const char* name;
    std::uint32_t console;
    std::vector<Session> sessions;
  };
  const Case cases[] = {
      {"only the services session", kNoConsoleSession, {kServices}},
      {"console empty, remote user disconnected",
       1,
       {kServices, {1, "Console", WTSConnected, ""}, {2, "RDP-Tcp#0", WTSDisconnected, "Bob"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    log_.clear();
    winsim::sessions::SetSessions(c.console, c.sessions);
    std::wstring dir = L"unchanged";
    EXPECT_FALSE(common::file::GetWireguardConfPath2(dir));
    EXPECT_EQ(dir, L"unchanged");
    ASSERT_EQ(Log().size(), 2u);
    EXPECT_EQ(Log()[1], (Line{plog::error, "query session token fail"}));
  }
}

TEST_F(ConsoleUserTemp, NeedsTheLocalSystemAccount) {
  ScopedEnv user("WINSIM_USER", "User");
  std::wstring dir = L"unchanged";
  EXPECT_FALSE(common::file::GetWireguardConfPath2(dir));
  EXPECT_EQ(dir, L"unchanged");
  EXPECT_EQ(Log(), (std::vector<Line>{{plog::info, "query user token error: 1314"},
                                      {plog::error, "query session token fail"}}));
}

}  // namespace
