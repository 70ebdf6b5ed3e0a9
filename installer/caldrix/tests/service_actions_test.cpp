// The service through the exports: install with a safe binary path, permissions for
// interactive users, and removal with a bounded wait.
#include <chrono>
#include <string>
#include <thread>

#include "caldrix/caldrix.h"
#include "caldrix_test_support.h"
#include "winsim/testing/machine_files.h"
#include "uninstall_wait.h"
#include "win/svc.h"

namespace caldrix_testing {
namespace {

const std::wstring kServiceProgram = winsim::testing::WindowsPathOf(TEST_SERVICE_PROGRAM);

struct Handle {
  explicit Handle(SC_HANDLE h) : h(h) {}
  ~Handle() {
    if (h != nullptr) CloseServiceHandle(h);
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  SC_HANDLE h;
};

// Opens the service as the calling user; 0 or the error.
DWORD OpenError(const wchar_t* name, DWORD access) {
  Handle manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
  if (manager.h == nullptr) return GetLastError();
  Handle service(OpenServiceW(manager.h, name, access));
  return service.h == nullptr ? GetLastError() : 0;
}

DWORD State(const wchar_t* name) {
  const auto s = winsim::scm::FindService(name);
  return s ? s->state : 0;
}

bool WaitForState(const wchar_t* name, DWORD state) {
  for (int i = 0; i < 3000; ++i) {
    if (State(name) == state) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

int sleeps = 0;
// Counts the polls and waits a little for real: a stop on a loaded machine
// takes time, and thirty polls without any wait can all come before it ends.
void CountingSleeper(DWORD milliseconds) {
  EXPECT_EQ(milliseconds, 1000u);
  ++sleeps;
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
}

class ServiceActions : public CaldrixTest {
 protected:
  void SetUp() override {
    sleeps = 0;
    previous_ = caldrix::SetStopPollSleeper(CountingSleeper);
  }
  void TearDown() override {
    caldrix::SetStopPollSleeper(previous_);
    CaldrixTest::TearDown();
  }
  caldrix::Sleeper previous_ = nullptr;
};

TEST_F(ServiceActions, InstallCreatesADemandStartOwnProcessService) {
  EXPECT_EQ(InstallService(L"OrvaneService", L"Orvane Service", kServiceProgram.c_str()), 1);
  const auto s = winsim::scm::FindService(L"OrvaneService");
  ASSERT_TRUE(s);
  EXPECT_EQ(s->display_name, L"Orvane Service");
  EXPECT_EQ(s->binary_path, kServiceProgram);
  EXPECT_EQ(s->type, static_cast<std::uint32_t>(SERVICE_WIN32_OWN_PROCESS));
  EXPECT_EQ(s->start_type, static_cast<std::uint32_t>(SERVICE_DEMAND_START));
  EXPECT_EQ(s->error_control, static_cast<std::uint32_t>(SERVICE_ERROR_NORMAL));
  EXPECT_EQ(s->load_order_group, L"");
  EXPECT_TRUE(s->dependencies.empty());
  EXPECT_EQ(s->account, L"LocalSystem");
}

TEST_F(ServiceActions, BinaryPathWithABlankIsQuoted) {
  struct Case {
    const wchar_t* given;
    const wchar_t* stored;
  };
  const Case cases[] = {
      {L"C:\\Program Files\\Orvane\\OrvaneService.exe",
       L"\"C:\\Program Files\\Orvane\\OrvaneService.exe\""},
      {L"\"C:\\Program Files\\Orvane\\OrvaneService.exe\"",
       L"\"C:\\Program Files\\Orvane\\OrvaneService.exe\""},
      {L"C:\\Orvane\\OrvaneService.exe", L"C:\\Orvane\\OrvaneService.exe"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(InstallService(L"Fresh", L"Fresh", c.given), 1);
    EXPECT_EQ(winsim::scm::FindService(L"Fresh")->binary_path, c.stored);
    // The same rule when an existing service only changes its path.
    EXPECT_EQ(InstallService(L"OrvaneService", L"Orvane Service", L"C:\\x.exe"), 1);
    EXPECT_EQ(InstallService(L"OrvaneService", L"Ignored", c.given), 1);
    const auto s = winsim::scm::FindService(L"OrvaneService");
    EXPECT_EQ(s->binary_path, c.stored);
    EXPECT_EQ(s->display_name, L"Orvane Service");
    EXPECT_EQ(UninstallService(L"Fresh"), 1);
    EXPECT_EQ(UninstallService(L"OrvaneService"), 1);
  }
}

TEST_F(ServiceActions, InstallReportsSuccessEvenWhenNothingHappened) {
  ScopedEnv unelevated("WINSIM_ELEVATED", "0");
  EXPECT_EQ(InstallService(L"OrvaneService", L"Orvane Service", kServiceProgram.c_str()), 1);
  EXPECT_FALSE(winsim::scm::FindService(L"OrvaneService"));
}

// As a creation that failed: nothing created, an existing service keeps its path.
TEST_F(ServiceActions, InstallWithoutABinaryPathChangesNothingAndAnswersOne) {
  EXPECT_EQ(InstallService(L"Fresh", L"Fresh", nullptr), 1);
  EXPECT_FALSE(winsim::scm::FindService(L"Fresh"));
  ASSERT_EQ(InstallService(L"OrvaneService", L"Orvane Service", kServiceProgram.c_str()), 1);
  EXPECT_EQ(InstallService(L"OrvaneService", L"Orvane Service", nullptr), 1);
  EXPECT_EQ(winsim::scm::FindService(L"OrvaneService")->binary_path, kServiceProgram);
}

TEST_F(ServiceActions, InteractiveUsersMayStartStopAndQueryAndNothingMore) {
  ASSERT_EQ(InstallService(L"OrvaneService", L"Orvane Service", kServiceProgram.c_str()), 1);
  {
    ScopedEnv unelevated("WINSIM_ELEVATED", "0");
    EXPECT_EQ(OpenError(L"OrvaneService", SERVICE_START), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  }
  EXPECT_EQ(Printed([] { EXPECT_EQ(ModifyServicePermissions(L"OrvaneService"), 1); }), "");
  const auto s = winsim::scm::FindService(L"OrvaneService");
  EXPECT_NE(s->sddl.find(L"(A;;LCRPWP;;;IU)"), std::wstring::npos) << s->sddl.c_str();

  ScopedEnv unelevated("WINSIM_ELEVATED", "0");
  struct Case {
    const char* name;
    DWORD access;
    DWORD error;
  };
  const Case cases[] = {
      {"start, stop, query", SERVICE_START | SERVICE_STOP | SERVICE_QUERY_STATUS, 0},
      {"change configuration", SERVICE_CHANGE_CONFIG, ERROR_ACCESS_DENIED},
      {"delete", DELETE, ERROR_ACCESS_DENIED},
      {"change permissions", WRITE_DAC, ERROR_ACCESS_DENIED},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(OpenError(L"OrvaneService", c.access), c.error);
  }

  // And it works: the unelevated user starts, queries and stops the service.
  Handle manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
  Handle service(OpenServiceW(manager.h, L"OrvaneService",
                              SERVICE_START | SERVICE_STOP | SERVICE_QUERY_STATUS));
  ASSERT_NE(service.h, nullptr);
  ASSERT_TRUE(StartServiceW(service.h, 0, nullptr)) << GetLastError();
  ASSERT_TRUE(WaitForState(L"OrvaneService", SERVICE_RUNNING));
  SERVICE_STATUS status{};
  EXPECT_TRUE(QueryServiceStatus(service.h, &status));
  EXPECT_EQ(status.dwCurrentState, static_cast<DWORD>(SERVICE_RUNNING));
  EXPECT_TRUE(ControlService(service.h, SERVICE_CONTROL_STOP, &status)) << GetLastError();
  EXPECT_TRUE(WaitForState(L"OrvaneService", SERVICE_STOPPED));
  EXPECT_EQ(UninstallService(L"OrvaneService"), 1);  // cannot delete: 5
  EXPECT_TRUE(winsim::scm::FindService(L"OrvaneService"));
}

TEST_F(ServiceActions, PermissionFailures) {
  EXPECT_EQ(Printed([] { EXPECT_EQ(ModifyServicePermissions(L"OrvaneService"), 0); }), "");
  ASSERT_EQ(InstallService(L"OrvaneService", L"Orvane Service", kServiceProgram.c_str()), 1);
  const std::wstring before = winsim::scm::FindService(L"OrvaneService")->sddl;
  {
    ScopedEnv unelevated("WINSIM_ELEVATED", "0");
    EXPECT_EQ(Printed([] { EXPECT_EQ(ModifyServicePermissions(L"OrvaneService"), 0); }), "");
  }
  EXPECT_EQ(winsim::scm::FindService(L"OrvaneService")->sddl, before);
}

TEST_F(ServiceActions, UninstallStopsAndDeletesARunningService) {
  ASSERT_EQ(InstallService(L"OrvaneService", L"Orvane Service", kServiceProgram.c_str()), 1);
  ASSERT_EQ(StartDriver(L"OrvaneService"), 1);
  ASSERT_TRUE(WaitForState(L"OrvaneService", SERVICE_RUNNING));
  EXPECT_EQ(UninstallService(L"OrvaneService"), 1);
  EXPECT_GE(sleeps, 1);
  EXPECT_FALSE(winsim::scm::FindService(L"OrvaneService"));
}

TEST_F(ServiceActions, UninstallWaitIsBounded) {
  // A service whose stop never ends, installed with its argument.
  const std::wstring hanging = kServiceProgram + L" --hang-stop";
  {
    Handle manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS));
    Handle created(CreateServiceW(manager.h, L"OrvaneService", L"Orvane Service",
                                  SERVICE_ALL_ACCESS, SERVICE_WIN32_OWN_PROCESS,
                                  SERVICE_DEMAND_START, SERVICE_ERROR_NORMAL, hanging.c_str(),
                                  nullptr, nullptr, nullptr, nullptr, nullptr));
    ASSERT_NE(created.h, nullptr) << GetLastError();
  }
  ASSERT_EQ(StartDriver(L"OrvaneService"), 1);
  ASSERT_TRUE(WaitForState(L"OrvaneService", SERVICE_RUNNING));
  EXPECT_EQ(UninstallService(L"OrvaneService"), 1);
  EXPECT_EQ(sleeps, caldrix::kStopPollLimit);
  // Deleted while still stopping: marked, gone once its process ends.
  const auto s = winsim::scm::FindService(L"OrvaneService");
  ASSERT_TRUE(s);
  EXPECT_TRUE(s->marked_for_delete);
  EXPECT_EQ(s->state, static_cast<std::uint32_t>(SERVICE_STOP_PENDING));
}

TEST_F(ServiceActions, UninstallOfAStoppedOrAbsentService) {
  EXPECT_EQ(UninstallService(L"OrvaneService"), 1);
  ASSERT_EQ(InstallService(L"OrvaneService", L"Orvane Service", kServiceProgram.c_str()), 1);
  EXPECT_EQ(UninstallService(L"OrvaneService"), 1);
  EXPECT_EQ(sleeps, 0);  // the stop was refused (1062): no wait
  EXPECT_FALSE(winsim::scm::FindService(L"OrvaneService"));
}

}  // namespace
}  // namespace caldrix_testing
