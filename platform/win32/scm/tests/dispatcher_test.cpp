/*
 * Checks the service-side API outside a start by the service manager. The test service binary, run
 * directly, prints dispatcher error 1063 at once. Registering a control handler fails with
 * ERROR_SERVICE_NOT_IN_EXE, and setting status with an arbitrary handle fails as invalid.
 */
#include <cstdio>

#include "scm_test_support.h"

using namespace scm_test;

namespace {

class Dispatcher : public ScmTest {};

TEST_F(Dispatcher, FailsAtOnceWhenNotStartedByTheServiceManager) {
  FILE* p = ::popen(("\"" + std::string(SCM_TEST_SERVICE) + "\"").c_str(), "r");
  ASSERT_NE(p, nullptr);
  char line[128] = {};
  ASSERT_NE(std::fgets(line, sizeof line, p), nullptr);
  ::pclose(p);
  EXPECT_STREQ(line, "dispatcher error 1063\n");
}

TEST_F(Dispatcher, ServiceSideCallsNeedARunningDispatcher) {
  EXPECT_EQ(RegisterServiceCtrlHandlerExW(
                L"MonSvc", [](DWORD, DWORD, LPVOID, LPVOID) -> DWORD { return 0; }, nullptr),
            nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SERVICE_NOT_IN_EXE));
  SERVICE_STATUS status{};
  status.dwCurrentState = SERVICE_RUNNING;
  EXPECT_FALSE(SetServiceStatus(reinterpret_cast<SERVICE_STATUS_HANDLE>(0x10), &status));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

}  // namespace
