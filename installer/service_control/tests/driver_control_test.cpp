// StartDriver and StopDriver against kernel-driver services of the simulated service manager.
#include <cstdio>
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "installer/driver_control.h"
#include "installer/sc_handle.h"
#include "win/svc.h"
#include "winsim/testing/fresh_machine.h"
#include "winsim/testing/machine_files.h"

namespace {

using installer::ScHandle;

class DriverControlTest : public winsim::testing::MachineTest {
 protected:
  void SetUp() override {
    manager_ = ScHandle(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS));
    ASSERT_TRUE(manager_) << GetLastError();
  }
  // A demand-start kernel driver "Redirex" whose file exists.
  ScHandle CreateDriver() {
    const std::wstring file = L"C:\\Windows\\System32\\drivers\\Redirex.sys";
    winsim::testing::PlantFile(file, "driver");
    ScHandle driver(CreateServiceW(manager_.get(), L"Redirex", L"Redirex", SERVICE_ALL_ACCESS,
                                   SERVICE_KERNEL_DRIVER, SERVICE_DEMAND_START,
                                   SERVICE_ERROR_NORMAL, file.c_str(), L"NDIS", nullptr, L"TCPIP\0",
                                   nullptr, nullptr));
    EXPECT_TRUE(driver) << GetLastError();
    return driver;
  }
  DWORD State(SC_HANDLE service) {
    SERVICE_STATUS status{};
    EXPECT_TRUE(QueryServiceStatus(service, &status));
    return status.dwCurrentState;
  }
  int StopAndCapture(std::string& output) {
    ::testing::internal::CaptureStdout();
    const int result = StopDriver(L"Redirex");
    std::fflush(stdout);
    output = ::testing::internal::GetCapturedStdout();
    return result;
  }

  ScHandle manager_;
};

TEST_F(DriverControlTest, StopsARunningDriverSilently) {
  ScHandle driver = CreateDriver();
  ASSERT_TRUE(StartServiceW(driver.get(), 0, nullptr)) << GetLastError();
  ASSERT_EQ(State(driver.get()), static_cast<DWORD>(SERVICE_RUNNING));

  std::string output;
  EXPECT_EQ(StopAndCapture(output), 1);
  EXPECT_EQ(output, "");
  EXPECT_EQ(State(driver.get()), static_cast<DWORD>(SERVICE_STOPPED));
}

TEST_F(DriverControlTest, StoppedDriverIsAControlFailure) {
  ScHandle driver = CreateDriver();
  std::string output;
  EXPECT_EQ(StopAndCapture(output), 0);
  EXPECT_EQ(output, "ControlService failed!  Error = 1062 \n");
}

TEST_F(DriverControlTest, MissingDriverIsAnOpenFailure) {
  std::string output;
  EXPECT_EQ(StopAndCapture(output), 0);
  EXPECT_EQ(output, "OpenService failed!  Error = 1060 \n");
}

TEST_F(DriverControlTest, ManagerRefusedFailsSilently) {
  ScHandle driver = CreateDriver();
  ASSERT_TRUE(StartServiceW(driver.get(), 0, nullptr)) << GetLastError();
  ::setenv("WINSIM_ELEVATED", "0", 1);
  std::string output;
  const int result = StopAndCapture(output);
  ::unsetenv("WINSIM_ELEVATED");
  EXPECT_EQ(result, 0);
  EXPECT_EQ(output, "");
  EXPECT_EQ(State(driver.get()), static_cast<DWORD>(SERVICE_RUNNING));
}

TEST_F(DriverControlTest, StartDriverStartsOnceAndAcceptsARunningDriver) {
  ScHandle driver = CreateDriver();
  std::string output;
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(StartDriver(L"Redirex"), 1);
  EXPECT_EQ(State(driver.get()), static_cast<DWORD>(SERVICE_RUNNING));
  EXPECT_EQ(StartDriver(L"Redirex"), 1);  // 1056: already running
  std::fflush(stdout);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
}

TEST_F(DriverControlTest, StartDriverFailures) {
  EXPECT_EQ(StartDriver(L"Redirex"), 0);  // 1060
  // A driver whose file is missing cannot start.
  ScHandle missing(CreateServiceW(manager_.get(), L"Ghost", L"Ghost", SERVICE_ALL_ACCESS,
                                  SERVICE_KERNEL_DRIVER, SERVICE_DEMAND_START, SERVICE_ERROR_NORMAL,
                                  L"C:\\nowhere\\ghost.sys", nullptr, nullptr, nullptr, nullptr,
                                  nullptr));
  ASSERT_TRUE(missing) << GetLastError();
  EXPECT_EQ(StartDriver(L"Ghost"), 0);
  EXPECT_EQ(State(missing.get()), static_cast<DWORD>(SERVICE_STOPPED));

  ScHandle driver = CreateDriver();
  ::setenv("WINSIM_ELEVATED", "0", 1);
  const int result = StartDriver(L"Redirex");
  ::unsetenv("WINSIM_ELEVATED");
  EXPECT_EQ(result, 0);  // 5: the manager refuses all access
  EXPECT_EQ(State(driver.get()), static_cast<DWORD>(SERVICE_STOPPED));
}

}  // namespace
