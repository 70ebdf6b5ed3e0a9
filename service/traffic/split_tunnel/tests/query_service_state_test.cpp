// QueryServiceState: service states and Windows errors share one out value, as the callers
// (driver start, service stop) expect.
#include <cstdio>
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "installer/sc_handle.h"
#include "split_tunnel/query_service_state.h"
#include "win/svc.h"
#include "winsim/testing/fresh_machine.h"
#include "winsim/testing/machine_files.h"

namespace {

using installer::ScHandle;

class QueryServiceStateTest : public winsim::testing::MachineTest {
 protected:
  void SetUp() override {
    manager_ = ScHandle(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS));
    ASSERT_TRUE(manager_) << GetLastError();
  }
  ScHandle CreateDriver(bool with_file) {
    const std::wstring file = L"C:\\Windows\\System32\\drivers\\Redirex.sys";
    if (with_file) winsim::testing::PlantFile(file, "driver");
    ScHandle driver(CreateServiceW(manager_.get(), L"Redirex", L"Redirex", SERVICE_ALL_ACCESS,
                                   SERVICE_KERNEL_DRIVER, SERVICE_DEMAND_START,
                                   SERVICE_ERROR_NORMAL, file.c_str(), nullptr, nullptr,
                                   nullptr, nullptr, nullptr));
    EXPECT_TRUE(driver) << GetLastError();
    return driver;
  }
  int Query(const wchar_t* name, std::string& output) {
    int value = -12345;
    ::testing::internal::CaptureStdout();
    QueryServiceState(name, &value);
    std::fflush(stdout);
    output = ::testing::internal::GetCapturedStdout();
    return value;
  }

  ScHandle manager_;
};

TEST_F(QueryServiceStateTest, MissingServiceGives1060AndSaysSo) {
  std::string output;
  EXPECT_EQ(Query(L"WireGuardTunnel$ORVANE-WireGuard", output), 1060);
  EXPECT_EQ(output, "OpenService failed!  Error = 1060 \n");
}

TEST_F(QueryServiceStateTest, StoppedThenRunningDriver) {
  ScHandle driver = CreateDriver(true);
  std::string output;
  EXPECT_EQ(Query(L"Redirex", output), SERVICE_STOPPED);
  EXPECT_EQ(output, "");

  ASSERT_TRUE(StartServiceW(driver.get(), 0, nullptr)) << GetLastError();
  EXPECT_EQ(Query(L"Redirex", output), SERVICE_RUNNING);
  EXPECT_EQ(output, "");
}

TEST_F(QueryServiceStateTest, ManagerRefusedGivesItsErrorSilently) {
  ::setenv("WINSIM_ELEVATED", "0", 1);
  std::string output;
  const int value = Query(L"Redirex", output);
  ::unsetenv("WINSIM_ELEVATED");
  EXPECT_EQ(value, ERROR_ACCESS_DENIED);
  EXPECT_EQ(output, "");
}

}  // namespace

namespace {

// States and errors share one int at the handlers; only an error numbered like SERVICE_RUNNING
// could be misread there, and it is answered as a general failure.
TEST(ServiceStateQueryTest, StatesAndErrorsStayApart) {
  struct Case {
    const char* what;
    ServiceStateQuery query;
    bool running;
    int value;
    int answer;
  };
  const Case cases[] = {
      {"running", {ERROR_SUCCESS, SERVICE_RUNNING}, true, 4, 4},
      {"stopped", {ERROR_SUCCESS, SERVICE_STOPPED}, false, 1, 1},
      {"stop pending", {ERROR_SUCCESS, SERVICE_STOP_PENDING}, false, 3, 3},
      {"service missing", {ERROR_SERVICE_DOES_NOT_EXIST, 0}, false, 1060, 1060},
      {"access denied", {ERROR_ACCESS_DENIED, 0}, false, 5, 5},
      {"error numbered like running", {4 /* ERROR_TOO_MANY_OPEN_FILES */, 0}, false, 4, 31},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.query.Is(SERVICE_RUNNING), c.running);
    EXPECT_EQ(c.query.Value(), c.value);
    EXPECT_EQ(c.query.Answer(), c.answer);
  }
}

}  // namespace
