/*
 * Tests kernel-driver services, which start without a process once their image file resolves.
 * CreateDriver makes a demand-start kernel driver in group NDIS that depends on TCPIP. DriverFile
 * plants an image and returns its Windows path. The tests cover start and stop, the binary path
 * forms DriverImagePath accepts, a changed path, deferred deletion, and configurations
 * CreateServiceW must reject.
 */
#include "scm_test_support.h"

using namespace scm_test;

namespace {

class KernelDriver : public ScmTest {
 protected:
  ScHandle CreateDriver(const std::wstring& name, const std::wstring& path) {
    ScHandle manager = Manager();
    // L"TCPIP\0" is a double-null-terminated dependency list with one entry. The name is also
    // passed as the display name.
    return ScHandle(CreateServiceW(manager.get(), name.c_str(), name.c_str(), SERVICE_ALL_ACCESS,
                                   SERVICE_KERNEL_DRIVER, SERVICE_DEMAND_START,
                                   SERVICE_ERROR_NORMAL, path.c_str(), L"NDIS", nullptr, L"TCPIP\0",
                                   nullptr, nullptr));
  }
  std::wstring DriverFile() {
    const std::wstring file = L"C:\\Program Files\\Orvane\\Redirex.sys";
    winsim::testing::PlantFile(file, "driver");
    return file;
  }
};

TEST_F(KernelDriver, StartsWhenItsFileExistsAndStopsOnStop) {
  ScHandle driver = CreateDriver(L"Redirex", DriverFile());
  ASSERT_TRUE(driver) << GetLastError();
  auto config = winsim::scm::FindService(L"Redirex");
  ASSERT_TRUE(config);
  EXPECT_EQ(config->type, static_cast<std::uint32_t>(SERVICE_KERNEL_DRIVER));
  EXPECT_EQ(config->load_order_group, L"NDIS");
  EXPECT_EQ(config->dependencies, std::vector<std::wstring>{L"TCPIP"});

  ASSERT_TRUE(StartServiceW(driver.get(), 0, nullptr)) << GetLastError();
  SERVICE_STATUS_PROCESS status = StatusOf(driver.get());
  EXPECT_EQ(status.dwCurrentState, static_cast<DWORD>(SERVICE_RUNNING));
  // A driver runs without a process, so the reported process id is 0.
  EXPECT_EQ(status.dwProcessId, 0u);
  EXPECT_FALSE(StartServiceW(driver.get(), 0, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SERVICE_ALREADY_RUNNING));

  SERVICE_STATUS stop{};
  ASSERT_TRUE(ControlService(driver.get(), SERVICE_CONTROL_STOP, &stop));
  // A driver stop takes effect at once, so the status that ControlService fills in already reads
  // STOPPED.
  EXPECT_EQ(stop.dwCurrentState, static_cast<DWORD>(SERVICE_STOPPED));
  EXPECT_FALSE(ControlService(driver.get(), SERVICE_CONTROL_STOP, &stop));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SERVICE_NOT_ACTIVE));
}

TEST_F(KernelDriver, BinaryPathForms) {
  const std::wstring file = DriverFile();
  winsim::testing::PlantFile(L"C:\\Windows\\System32\\drivers\\Redirex.sys", "driver");
  const std::wstring relative = L"Program Files\\Orvane\\Redirex.sys";
  struct Case {
    std::wstring path;
    bool starts;
  };
  const Case cases[] = {
      {file, true},
      {L"\\??\\" + file, true},
      {L"c:/program files/ORVANE/redirex.SYS", true},
      {L"\\SystemRoot\\System32\\drivers\\Redirex.sys", true},
      {L"System32\\drivers\\Redirex.sys", true},
      {winsim::testing::HostPathOf(file).wstring(), false},  // a host path is no Windows path
      {L"C:\\" + relative, true},
      {L"\\??\\C:\\" + relative, true},
      {L"C:\\Program Files\\Orvane\\Missing.sys", false},
      {L"C:\\nowhere.sys", false},
  };
  // Each case makes a new service, so drivers left running by earlier cases do not interfere.
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.path);
    ScHandle driver = CreateDriver(L"Driver" + std::to_wstring(n++), c.path);
    ASSERT_TRUE(driver);
    EXPECT_EQ(StartServiceW(driver.get(), 0, nullptr), c.starts ? TRUE : FALSE);
    // A failed start must report ERROR_FILE_NOT_FOUND and leave the driver STOPPED.
    if (!c.starts) {
      EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    }
    EXPECT_EQ(StatusOf(driver.get()).dwCurrentState,
              static_cast<DWORD>(c.starts ? SERVICE_RUNNING : SERVICE_STOPPED));
  }
}

TEST_F(KernelDriver, ChangedBinaryPathIsUsedOnTheNextStart) {
  ScHandle driver = CreateDriver(L"Moved", L"C:\\old.sys");
  ASSERT_TRUE(driver);
  // Fails because C:\\old.sys does not exist.
  EXPECT_FALSE(StartServiceW(driver.get(), 0, nullptr));
  const std::wstring path = DriverFile();
  // Only the binary path changes; the checks below confirm that type and group are kept.
  ASSERT_TRUE(ChangeServiceConfigW(driver.get(), SERVICE_NO_CHANGE, SERVICE_NO_CHANGE,
                                   SERVICE_NO_CHANGE, path.c_str(), nullptr, nullptr, nullptr,
                                   nullptr, nullptr, nullptr));
  auto config = winsim::scm::FindService(L"Moved");
  ASSERT_TRUE(config);
  EXPECT_EQ(config->binary_path, path);
  EXPECT_EQ(config->type, static_cast<std::uint32_t>(SERVICE_KERNEL_DRIVER));
  EXPECT_EQ(config->load_order_group, L"NDIS");
  EXPECT_TRUE(StartServiceW(driver.get(), 0, nullptr)) << GetLastError();
}

TEST_F(KernelDriver, DeletedRunningDriverGoesOnceStoppedAndClosed) {
  ScHandle driver = CreateDriver(L"Redirex", DriverFile());
  ASSERT_TRUE(driver);
  ASSERT_TRUE(StartServiceW(driver.get(), 0, nullptr));
  // Deleting a running driver only marks it. The record stays until the driver is stopped and the
  // last handle is closed.
  ASSERT_TRUE(DeleteService(driver.get()));
  SERVICE_STATUS status{};
  ASSERT_TRUE(ControlService(driver.get(), SERVICE_CONTROL_STOP, &status));
  EXPECT_TRUE(winsim::scm::FindService(L"Redirex"));
  driver.reset();
  EXPECT_FALSE(winsim::scm::FindService(L"Redirex"));
}

TEST_F(KernelDriver, InvalidConfigurations) {
  ScHandle manager = Manager();
  struct Case {
    const char* what;
    DWORD type, start_type, error_control;
    bool with_tag;
  };
  // Each case must fail with ERROR_INVALID_PARAMETER: boot start for a program, an unknown type,
  // start type 5, error control 4, and a tag requested for a demand-start driver.
  const Case cases[] = {
      {"boot start for a program", SERVICE_WIN32_OWN_PROCESS, SERVICE_BOOT_START, 1, false},
      {"unknown type", 0x400, SERVICE_DEMAND_START, 1, false},
      {"start type out of range", SERVICE_KERNEL_DRIVER, 5, 1, false},
      {"error control out of range", SERVICE_KERNEL_DRIVER, SERVICE_DEMAND_START, 4, false},
      {"tag for a demand-start driver", SERVICE_KERNEL_DRIVER, SERVICE_DEMAND_START, 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DWORD tag = 0;
    EXPECT_EQ(CreateServiceW(manager.get(), L"Bad", nullptr, SERVICE_ALL_ACCESS, c.type,
                             c.start_type, c.error_control, L"/x.sys", L"NDIS",
                             c.with_tag ? &tag : nullptr, nullptr, nullptr, nullptr),
              nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  }
  // No rejected call leaves a record behind.
  EXPECT_FALSE(winsim::scm::FindService(L"Bad"));
  // An empty name, or a name containing / or \, fails with ERROR_INVALID_NAME.
  for (const wchar_t* name : {L"", L"a/b", L"a\\b"}) {
    EXPECT_EQ(CreateServiceW(manager.get(), name, nullptr, SERVICE_ALL_ACCESS,
                             SERVICE_KERNEL_DRIVER, SERVICE_DEMAND_START, 1, L"/x.sys", nullptr,
                             nullptr, nullptr, nullptr, nullptr),
              nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_NAME));
  }
  // Boot-start drivers get a tag within their group.
  DWORD first = 0, second = 0;
  ScHandle a(CreateServiceW(manager.get(), L"BootA", nullptr, SERVICE_ALL_ACCESS,
                            SERVICE_KERNEL_DRIVER, SERVICE_BOOT_START, 1, L"/a.sys", L"NDIS",
                            &first, nullptr, nullptr, nullptr));
  ScHandle b(CreateServiceW(manager.get(), L"BootB", nullptr, SERVICE_ALL_ACCESS,
                            SERVICE_KERNEL_DRIVER, SERVICE_BOOT_START, 1, L"/b.sys", L"NDIS",
                            &second, nullptr, nullptr, nullptr));
  ASSERT_TRUE(a && b);
  EXPECT_NE(first, 0u);
  // Tags within one group are consecutive: the second boot driver in NDIS gets the first driver's
  // tag plus one.
  EXPECT_EQ(second, first + 1);
}

}  // namespace
