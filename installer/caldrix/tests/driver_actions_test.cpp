// The callout driver's kernel service through the exports: install, start, stop, query, remove.
#include <filesystem>
#include <fstream>
#include <string>

#include "caldrix/caldrix.h"
#include "caldrix_test_support.h"
#include "win/svc.h"

namespace caldrix_testing {
namespace {

class DriverActions : public CaldrixTest {
 protected:
  void SetUp() override {
    driver_file_ = machine_.root() / "C" / "Windows" / "System32" / "drivers" / "Redirex.sys";
    std::filesystem::create_directories(driver_file_.parent_path());
    std::ofstream(driver_file_) << "driver";
  }
  // The path as the installer passes it.
  const wchar_t* DriverPath() const { return L"C:\\Windows\\System32\\drivers\\Redirex.sys"; }

  std::filesystem::path driver_file_;
};

TEST_F(DriverActions, InstallCreatesADemandStartKernelDriver) {
  EXPECT_EQ(InstallDriver(L"Redirex", L"Redirex Driver", DriverPath()), 1);
  const auto service = winsim::scm::FindService(L"Redirex");
  ASSERT_TRUE(service);
  EXPECT_EQ(service->display_name, L"Redirex Driver");
  EXPECT_EQ(service->binary_path, DriverPath());
  EXPECT_EQ(service->type, static_cast<std::uint32_t>(SERVICE_KERNEL_DRIVER));
  EXPECT_EQ(service->start_type, static_cast<std::uint32_t>(SERVICE_DEMAND_START));
  EXPECT_EQ(service->error_control, static_cast<std::uint32_t>(SERVICE_ERROR_NORMAL));
  EXPECT_EQ(service->load_order_group, L"NDIS");
  ASSERT_EQ(service->dependencies.size(), 1u);
  EXPECT_EQ(service->dependencies[0], L"TCPIP");
}

TEST_F(DriverActions, InstallOverAnExistingDriverChangesOnlyItsPath) {
  ASSERT_EQ(InstallDriver(L"Redirex", L"Redirex Driver", DriverPath()), 1);
  EXPECT_EQ(InstallDriver(L"Redirex", L"Another Name", L"C:\\Drivers\\Redirex2.sys"), 1);
  const auto service = winsim::scm::FindService(L"Redirex");
  ASSERT_TRUE(service);
  EXPECT_EQ(service->binary_path, L"C:\\Drivers\\Redirex2.sys");
  EXPECT_EQ(service->display_name, L"Redirex Driver");
  EXPECT_EQ(service->load_order_group, L"NDIS");
  EXPECT_EQ(service->type, static_cast<std::uint32_t>(SERVICE_KERNEL_DRIVER));
}

TEST_F(DriverActions, InstallFailures) {
  EXPECT_EQ(InstallDriver(L"Redirex", nullptr, DriverPath()), 0);
  EXPECT_EQ(InstallDriver(nullptr, L"Redirex", DriverPath()), 0);
  EXPECT_EQ(InstallDriver(L"Redirex", L"Redirex", nullptr), 0);
  EXPECT_FALSE(winsim::scm::FindService(L"Redirex"));
  {
    ScopedEnv unelevated("WINSIM_ELEVATED", "0");  // the manager refuses all access: 5
    EXPECT_EQ(InstallDriver(L"Redirex", L"Redirex", DriverPath()), 0);
  }
  EXPECT_FALSE(winsim::scm::FindService(L"Redirex"));

  // A driver marked for deletion takes no new configuration: 1072.
  ASSERT_EQ(InstallDriver(L"Redirex", L"Redirex", DriverPath()), 1);
  ASSERT_EQ(StartDriver(L"Redirex"), 1);
  EXPECT_EQ(Printed([] { EXPECT_EQ(UninstallDriver(L"Redirex"), 1); }), "");
  EXPECT_EQ(InstallDriver(L"Redirex", L"Redirex", L"C:\\elsewhere.sys"), 0);
  EXPECT_EQ(winsim::scm::FindService(L"Redirex")->binary_path, DriverPath());
}

TEST_F(DriverActions, StartQueryStopQuery) {
  ASSERT_EQ(InstallDriver(L"Redirex", L"Redirex", DriverPath()), 1);
  DWORD state = 0;
  EXPECT_EQ(QueryDriverStatus(L"Redirex", &state), 1);
  EXPECT_EQ(state, static_cast<DWORD>(SERVICE_STOPPED));
  EXPECT_EQ(StartDriver(L"Redirex"), 1);
  EXPECT_EQ(StartDriver(L"Redirex"), 1);  // already running
  EXPECT_EQ(QueryDriverStatus(L"Redirex", &state), 1);
  EXPECT_EQ(state, static_cast<DWORD>(SERVICE_RUNNING));
  EXPECT_EQ(Printed([] { EXPECT_EQ(StopDriver(L"Redirex"), 1); }), "");
  EXPECT_EQ(QueryDriverStatus(L"Redirex", &state), 1);
  EXPECT_EQ(state, static_cast<DWORD>(SERVICE_STOPPED));
  EXPECT_EQ(Printed([] { EXPECT_EQ(StopDriver(L"Redirex"), 0); }),
            "ControlService failed!  Error = 1062 \n");
}

TEST_F(DriverActions, QueryFailures) {
  DWORD state = 77;
  EXPECT_EQ(Printed([&] { EXPECT_EQ(QueryDriverStatus(L"Redirex", &state), 0); }),
            "OpenService failed!  Error = 1060 \n");
  EXPECT_EQ(state, 77u);
  ASSERT_EQ(InstallDriver(L"Redirex", L"Redirex", DriverPath()), 1);
  EXPECT_EQ(QueryDriverStatus(L"Redirex", nullptr), 0);  // no crash, no answer
  {
    ScopedEnv unelevated("WINSIM_ELEVATED", "0");
    EXPECT_EQ(Printed([&] { EXPECT_EQ(QueryDriverStatus(L"Redirex", &state), 0); }), "");
  }
  EXPECT_EQ(state, 77u);
  EXPECT_EQ(StartDriver(L"Absent"), 0);
  EXPECT_EQ(Printed([] { EXPECT_EQ(StopDriver(L"Absent"), 0); }),
            "OpenService failed!  Error = 1060 \n");
}

TEST_F(DriverActions, UninstallRemovesOrAcceptsAbsence) {
  EXPECT_EQ(Printed([] { EXPECT_EQ(UninstallDriver(L"Redirex"), 1); }),
            "OpenService failed!  Error = 1060 \n");

  ASSERT_EQ(InstallDriver(L"Redirex", L"Redirex", DriverPath()), 1);
  EXPECT_EQ(Printed([] { EXPECT_EQ(UninstallDriver(L"Redirex"), 1); }), "");
  EXPECT_FALSE(winsim::scm::FindService(L"Redirex"));
}

TEST_F(DriverActions, UninstallOfARunningDriverWaitsForItsStop) {
  ASSERT_EQ(InstallDriver(L"Redirex", L"Redirex", DriverPath()), 1);
  ASSERT_EQ(StartDriver(L"Redirex"), 1);
  EXPECT_EQ(UninstallDriver(L"Redirex"), 1);
  ASSERT_TRUE(winsim::scm::FindService(L"Redirex"));
  EXPECT_TRUE(winsim::scm::FindService(L"Redirex")->marked_for_delete);
  // Marked once: a second delete is refused.
  EXPECT_EQ(Printed([] { EXPECT_EQ(UninstallDriver(L"Redirex"), 0); }),
            "DeleteService failed!  Error = 1072 \n");
  EXPECT_EQ(StopDriver(L"Redirex"), 1);
  EXPECT_FALSE(winsim::scm::FindService(L"Redirex"));

  ASSERT_EQ(InstallDriver(L"Redirex", L"Redirex", DriverPath()), 1);
  ScopedEnv unelevated("WINSIM_ELEVATED", "0");
  EXPECT_EQ(Printed([] { EXPECT_EQ(UninstallDriver(L"Redirex"), 0); }), "");
}

}  // namespace
}  // namespace caldrix_testing
