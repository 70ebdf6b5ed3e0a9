/*
 * Tests how the manager's and each service's access checks depend on the user, the WINSIM_ELEVATED
 * setting and the service's DACL. OpenAs sets the user and elevation through ScopedEnv, connects
 * afresh and opens "Guarded", and returns 0 or the error from whichever step failed. ApplyDacl
 * replaces the DACL through a handle opened with WRITE_DAC under whatever identity is current.
 * Table-driven cases pair a user, an elevation value and a requested access with the expected
 * outcome. The last test checks that each API checks the rights granted at open, not only
 * OpenServiceW.
 */
#include "scm_test_support.h"

using namespace scm_test;

namespace {

// In SDDL service terms, the IU entry with RP and WP adds SERVICE_START and SERVICE_STOP for
// interactive users on top of their query rights. No entry gives IU SD or WD, so DELETE and
// WRITE_DAC stay denied. The S: part only adds an audit entry.
constexpr const wchar_t* kInstallerSddl =
    L"D:(A;;CCLCSWRPWPDTLOCRRC;;;SY)(A;;CCDCLCSWRPWPDTLOCRSDRCWDWO;;;BA)(A;;CCLCSWLOCRRC;;;IU)"
    L"(A;;CCLCSWLOCRRC;;;SU)(A;;RPWPLC;;;IU)S:(AU;FA;CCDCLCSWRPWPDTLOCRSDRCWDWO;;;WD)";

class Access : public ScmTest {
 protected:
  // ASSERT inside a void helper ends only the helper. The calling test goes on, and only the
  // recorded failure marks it failed.
  void ApplyDacl(const wchar_t* sddl) {
    ScHandle manager = Manager(SC_MANAGER_CONNECT);
    ScHandle service(OpenServiceW(manager.get(), L"Guarded", WRITE_DAC | SERVICE_QUERY_STATUS));
    ASSERT_TRUE(service) << GetLastError();
    PSECURITY_DESCRIPTOR sd = nullptr;
    ASSERT_TRUE(
        ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl, SDDL_REVISION_1, &sd, nullptr));
    EXPECT_TRUE(SetServiceObjectSecurity(service.get(), DACL_SECURITY_INFORMATION, sd))
        << GetLastError();
    LocalFree(sd);
  }

  // Opens "Guarded" as the given user; returns 0 or the error.
  DWORD OpenAs(const char* user, const char* elevated, DWORD access) {
    ScopedEnv u("WINSIM_USER", user);
    ScopedEnv e("WINSIM_ELEVATED", elevated);
    ScHandle manager = Manager(SC_MANAGER_CONNECT);
    // A failed connect returns its own error, so a result here can come from either the manager or
    // the service.
    if (!manager) return GetLastError();
    ScHandle service(OpenServiceW(manager.get(), L"Guarded", access));
    return service ? 0 : GetLastError();
  }
};

// Unelevated users get connect, enumerate, query-lock status and generic read, but not create or
// all access. The default elevation (nullptr) and SYSTEM both get all access.
TEST_F(Access, ManagerRightsFollowElevation) {
  struct Case {
    const char* user;
    const char* elevated;
    DWORD access;
    bool granted;
  };
  const Case cases[] = {
      {"User", "0", SC_MANAGER_CONNECT, true},
      {"User", "0", SC_MANAGER_ENUMERATE_SERVICE | SC_MANAGER_QUERY_LOCK_STATUS, true},
      {"User", "0", GENERIC_READ, true},
      {"User", "0", SC_MANAGER_CREATE_SERVICE, false},
      {"User", "0", SC_MANAGER_ALL_ACCESS, false},
      {"User", nullptr, SC_MANAGER_ALL_ACCESS, true},
      {"SYSTEM", "0", SC_MANAGER_ALL_ACCESS, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.user) + " elevated=" + (c.elevated ? c.elevated : "default") +
                 " access=" + std::to_string(c.access));
    ScopedEnv u("WINSIM_USER", c.user);
    ScopedEnv e("WINSIM_ELEVATED", c.elevated);
    ScHandle manager = Manager(c.access);
    EXPECT_EQ(static_cast<bool>(manager), c.granted);
    // Only the denied cases check the error code.
    if (!c.granted) {
      EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    }
  }
}

// With the default descriptor, User at default elevation and SYSTEM get all access. Unelevated
// User gets query and read rights but no start, stop, execute, delete or WRITE_DAC.
// MAXIMUM_ALLOWED still opens, because it asks only for whatever is granted.
TEST_F(Access, DefaultServiceDescriptorLetsUsersQueryOnly) {
  ASSERT_TRUE(CreateTestService(L"Guarded"));
  struct Case {
    const char* user;
    const char* elevated;
    DWORD access;
    DWORD result;
  };
  const Case cases[] = {
      {"User", nullptr, SERVICE_ALL_ACCESS, 0},
      {"SYSTEM", nullptr, SERVICE_ALL_ACCESS, 0},
      {"User", "0", SERVICE_QUERY_STATUS | SERVICE_QUERY_CONFIG | READ_CONTROL, 0},
      {"User", "0", GENERIC_READ, 0},
      {"User", "0", SERVICE_START, ERROR_ACCESS_DENIED},
      {"User", "0", SERVICE_STOP, ERROR_ACCESS_DENIED},
      {"User", "0", GENERIC_EXECUTE, ERROR_ACCESS_DENIED},
      {"User", "0", DELETE, ERROR_ACCESS_DENIED},
      {"User", "0", WRITE_DAC, ERROR_ACCESS_DENIED},
      {"User", "0", MAXIMUM_ALLOWED, 0},
      {"Guest", "0", SERVICE_START, ERROR_ACCESS_DENIED},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.user) + " access=" + std::to_string(c.access));
    EXPECT_EQ(OpenAs(c.user, c.elevated, c.access), c.result);
  }
}

TEST_F(Access, InstallerGrantLetsUnelevatedUsersStartAndStop) {
  ASSERT_TRUE(CreateTestService(L"Guarded"));
  // Denied before the new DACL, so the successes below come from kInstallerSddl.
  EXPECT_EQ(OpenAs("User", "0", SERVICE_START), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  ApplyDacl(kInstallerSddl);
  EXPECT_EQ(OpenAs("User", "0", DELETE), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  EXPECT_EQ(OpenAs("User", "0", WRITE_DAC), static_cast<DWORD>(ERROR_ACCESS_DENIED));

  // The plugin's way: connect only, then the service with start (and later stop) rights.
  ScopedEnv e("WINSIM_ELEVATED", "0");
  // Elevation stays off for the rest of the test. A connect-only manager is enough to open a
  // service with narrow rights.
  ScHandle manager = Manager(SC_MANAGER_CONNECT);
  ASSERT_TRUE(manager);
  ScHandle starter(OpenServiceW(manager.get(), L"Guarded", SERVICE_START));
  ASSERT_TRUE(starter) << GetLastError();
  ASSERT_TRUE(StartServiceW(starter.get(), 0, nullptr)) << GetLastError();
  // The service is already START_PENDING or RUNNING, so a second start is refused.
  EXPECT_FALSE(StartServiceW(starter.get(), 0, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SERVICE_ALREADY_RUNNING));
  SERVICE_STATUS status{};
  // The handle holds start rights only.
  EXPECT_FALSE(ControlService(starter.get(), SERVICE_CONTROL_STOP, &status));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  // Querying is refused too, although the DACL lets IU query, because a handle carries only the
  // rights requested when it was opened.
  EXPECT_FALSE(QueryServiceStatus(starter.get(), &status));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));

  ScHandle stopper(OpenServiceW(manager.get(), L"Guarded", SERVICE_STOP | SERVICE_QUERY_STATUS));
  ASSERT_TRUE(stopper) << GetLastError();
  // Waits for RUNNING first, because ControlService refuses a service still in START_PENDING.
  ASSERT_TRUE(ReachesState(stopper.get(), SERVICE_RUNNING));
  EXPECT_TRUE(ControlService(stopper.get(), SERVICE_CONTROL_STOP, &status)) << GetLastError();
  EXPECT_TRUE(ReachesState(stopper.get(), SERVICE_STOPPED));
}

TEST_F(Access, DenyEntriesMatchTheFilteredAdministratorsGroup) {
  ASSERT_TRUE(CreateTestService(L"Guarded"));
  ApplyDacl(L"D:(D;;RP;;;BA)(A;;RPLC;;;IU)(A;;GA;;;SY)");
  // The unelevated user's filtered Administrators group still matches the deny entry, so start is
  // refused even though the IU entry allows RP. Querying (LC) is unaffected.
  EXPECT_EQ(OpenAs("User", "0", SERVICE_START), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  EXPECT_EQ(OpenAs("User", "0", SERVICE_QUERY_STATUS), 0u);
  // SYSTEM is an administrator too: the deny entry comes first.
  EXPECT_EQ(OpenAs("SYSTEM", nullptr, SERVICE_START), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  // Stop and WRITE_DAC come from the GA entry for SY; only start is denied.
  EXPECT_EQ(OpenAs("SYSTEM", nullptr, SERVICE_STOP | WRITE_DAC), 0u);
}

TEST_F(Access, HandleRightsAreCheckedOnEveryCall) {
  ScHandle created = CreateTestService(L"Guarded");
  ASSERT_TRUE(created);
  ScHandle manager = Manager(SC_MANAGER_CONNECT);
  ScHandle query(OpenServiceW(manager.get(), L"Guarded", SERVICE_QUERY_STATUS));
  ASSERT_TRUE(query);
  SERVICE_STATUS status{};
  DWORD needed = 0;
  EXPECT_FALSE(StartServiceW(query.get(), 0, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  // INTERROGATE on a stopped service still yields ERROR_ACCESS_DENIED, because ControlService
  // checks the right before it checks the service's state.
  EXPECT_FALSE(ControlService(query.get(), SERVICE_CONTROL_INTERROGATE, &status));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  EXPECT_FALSE(DeleteService(query.get()));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  // Gives no buffer, so only an access failure, not a size answer, counts as a pass.
  EXPECT_FALSE(
      QueryServiceObjectSecurity(query.get(), DACL_SECURITY_INFORMATION, nullptr, 0, &needed));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  EXPECT_FALSE(ChangeServiceConfigW(query.get(), SERVICE_NO_CHANGE, SERVICE_DISABLED,
                                    SERVICE_NO_CHANGE, nullptr, nullptr, nullptr, nullptr, nullptr,
                                    nullptr, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  // A manager handle with connect only cannot create services.
  EXPECT_EQ(CreateServiceW(manager.get(), L"Other", nullptr, SERVICE_ALL_ACCESS,
                           SERVICE_WIN32_OWN_PROCESS, SERVICE_DEMAND_START, SERVICE_ERROR_NORMAL,
                           L"/bin/true", nullptr, nullptr, nullptr, nullptr, nullptr),
            nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
}

}  // namespace
