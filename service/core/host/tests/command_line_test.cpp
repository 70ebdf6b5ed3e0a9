// The console commands of OrvaneService.exe, run as a person would run them, with their exact
// console texts and what they leave in the service database.
#include <cstdlib>
#include <optional>
#include <regex>
#include <string>

#include <gtest/gtest.h>

#include "service_harness.h"
#include "winsim/scm_hooks.h"
#include "winsim/testing/machine_files.h"

namespace {

using service_test::CommandResult;
using service_test::InstallFolder;
using winsim::testing::MachineTest;

constexpr char kUsage[] =
    "usage: EXEC install     install service\n"
    "usage: EXEC remove      uninstall service\n"
    "usage: EXEC start       start service\n"
    "usage: EXEC stop        stop service\n";

bool ServiceExists() {
  installer::ScHandle manager = service_test::OpenManager();
  installer::ScHandle service(OpenServiceW(manager.get(), L"OrvaneService", SERVICE_QUERY_STATUS));
  if (service) return true;
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SERVICE_DOES_NOT_EXIST));
  return false;
}

class CommandLine : public MachineTest {
 protected:
  InstallFolder folder_;
};

class CommandLineInstall : public CommandLine, public ::testing::WithParamInterface<const char*> {};

TEST_P(CommandLineInstall, RegistersADemandStartOwnProcessService) {
  const CommandResult result = folder_.Run(GetParam());
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.output, "Orvane Service Frame installed.\n");

  const std::optional<winsim::scm::ServiceSnapshot> service =
      winsim::scm::FindService(L"OrvaneService");
  ASSERT_TRUE(service.has_value());
  EXPECT_EQ(service->display_name, L"Orvane Service Frame");
  EXPECT_EQ(service->binary_path,
            L"\"C:\\Program Files\\Orvane\\OrvaneService.exe\"");
  EXPECT_EQ(service->type, static_cast<std::uint32_t>(SERVICE_WIN32_OWN_PROCESS));
  EXPECT_EQ(service->start_type, static_cast<std::uint32_t>(SERVICE_DEMAND_START));
  EXPECT_EQ(service->error_control, static_cast<std::uint32_t>(SERVICE_ERROR_NORMAL));
  EXPECT_EQ(service->load_order_group, L"");
  EXPECT_TRUE(service->dependencies.empty());
  EXPECT_EQ(service->account, L"LocalSystem");
  EXPECT_EQ(service->state, static_cast<std::uint32_t>(SERVICE_STOPPED));
  // No log is written on a command-line run.
  EXPECT_FALSE(winsim::testing::MachineFileExists(folder_.log_file()));
}

INSTANTIATE_TEST_SUITE_P(AnyLetterCase, CommandLineInstall,
                         ::testing::Values("install", "INSTALL", "InStAlL"));

TEST_F(CommandLine, InstallWithoutElevationReportsTheManagerRefusal) {
  ::setenv("WINSIM_ELEVATED", "0", 1);
  const CommandResult result = folder_.Run("install");
  ::unsetenv("WINSIM_ELEVATED");
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.output, "OpenSCManager failed - 5\n");
  EXPECT_FALSE(ServiceExists());
}

TEST_F(CommandLine, InstallTwiceReportsTheExistingService) {
  ASSERT_EQ(folder_.Run("install").output, "Orvane Service Frame installed.\n");
  const CommandResult again = folder_.Run("install");
  EXPECT_EQ(again.exit_code, 0);
  EXPECT_EQ(again.output, "CreateService failed - 1073\n");
}

TEST_F(CommandLine, RemoveOfAStoppedServiceDeletesItWithoutStopping) {
  ASSERT_EQ(folder_.Run("install").output, "Orvane Service Frame installed.\n");
  const CommandResult result = folder_.Run("remove");
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.output, "Orvane Service Frame removed.\n");
  EXPECT_FALSE(ServiceExists());
}

TEST_F(CommandLine, RemoveOfARunningServiceStopsThenDeletesIt) {
  folder_.WriteConfig(service_test::FreePort());
  ASSERT_EQ(folder_.Run("install").output, "Orvane Service Frame installed.\n");
  {
    installer::ScHandle service = service_test::OpenOrvaneService();
    ASSERT_TRUE(StartServiceW(service.get(), 0, nullptr)) << GetLastError();
    service_test::WaitForState(service.get(), SERVICE_RUNNING);
  }

  const CommandResult result = folder_.Run("remove");
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_TRUE(std::regex_match(result.output, std::regex("Stopping Orvane Service Frame\\.\\.*\n"
                                                         "Orvane Service Frame stopped\\.\n"
                                                         "Orvane Service Frame removed\\.\n")))
      << result.output;
  EXPECT_FALSE(ServiceExists());
}

TEST_F(CommandLine, RemoveWithoutTheServiceReportsTheOpenFailure) {
  const CommandResult result = folder_.Run("remove");
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.output, "OpenService failed - 1060\n");
}

TEST_F(CommandLine, StartAndStopAreAcceptedAndDoNothing) {
  ASSERT_EQ(folder_.Run("install").output, "Orvane Service Frame installed.\n");
  for (const char* word : {"start", "stop", "START", "Stop"}) {
    const CommandResult result = folder_.Run(word);
    EXPECT_EQ(result.exit_code, 0) << word;
    EXPECT_EQ(result.output, "") << word;
  }
  installer::ScHandle service = service_test::OpenOrvaneService();
  ASSERT_TRUE(service);
  EXPECT_EQ(service_test::QueryStatus(service.get()).dwCurrentState,
            static_cast<DWORD>(SERVICE_STOPPED));
}

TEST_F(CommandLine, OtherWordsPrintTheUsageAndChangeNothing) {
  for (const char* word : {"help", "", "installx", "uninstall", "-install"}) {
    const CommandResult result = folder_.Run(std::string(word));
    EXPECT_EQ(result.exit_code, 0) << word;
    EXPECT_EQ(result.output, kUsage) << word;
  }
  EXPECT_FALSE(ServiceExists());
}

}  // namespace
