/*
 * Exercises the simulated service control manager through its client calls, starting real copies
 * of the test service program and checking states, error numbers, process ids and the record file
 * the service writes. Each test makes services through the ScmTest fixture and polls with
 * ReachesState or Eventually, because state changes arrive from the service process after the call
 * returns. Host checks use /proc and kill on the reported dwProcessId, so that value is treated as
 * a host pid. The fixture's TearDown kills any service process a test leaves running.
 */
#include <signal.h>

#include <fstream>
#include <sstream>

#include "scm_test_support.h"

using namespace scm_test;

namespace {

// Gone, or a zombie that will never run again (init may reap it late).
bool ProcessGone(DWORD pid) {
  // A pid with no process has no stat file, so the text stays empty.
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The command field is in parentheses and may itself hold ')' or blanks, so the last ')' ends it
  // and the state letter sits two characters later: "4711 (scm test) Z 1 ..." yields "Z". An empty
  // text gives npos, which also counts as gone.
  const std::size_t close = text.rfind(')');
  return close == std::string::npos || text.substr(close + 2, 1) == "Z";
}

// Adds nothing to ScmTest; its tests use the inherited Manager, CreateTestService, StatusOf and
// ReachesState, and the TearDown that kills service processes.
class LifeCycle : public ScmTest {};

TEST_F(LifeCycle, CreateStartStopDeleteRunsTheServiceProcessAsSystem) {
  // Passed as --record, so the service writes into the machine file of this Windows path, read
  // back below.
  const std::wstring record = L"C:\\seen.txt";
  ScHandle service = CreateTestService(L"LifeCycle", "--record=C:\\seen.txt");
  ASSERT_TRUE(service) << GetLastError();
  auto config = winsim::scm::FindService(L"lifecycle");  // names ignore case
  ASSERT_TRUE(config);
  EXPECT_EQ(config->account, L"LocalSystem");
  EXPECT_EQ(config->type, static_cast<std::uint32_t>(SERVICE_WIN32_OWN_PROCESS));
  EXPECT_EQ(config->start_type, static_cast<std::uint32_t>(SERVICE_DEMAND_START));
  // A service that was created but never started reads as STOPPED.
  EXPECT_EQ(StatusOf(service.get()).dwCurrentState, static_cast<DWORD>(SERVICE_STOPPED));

  // ServiceMain receives the service name first and these after it, which gives
  // "args=LifeCycle,alpha,beta" below.
  LPCWSTR args[] = {L"alpha", L"beta"};
  ASSERT_TRUE(StartServiceW(service.get(), 2, args)) << GetLastError();
  ASSERT_TRUE(ReachesState(service.get(), SERVICE_RUNNING));
  const SERVICE_STATUS_PROCESS running = StatusOf(service.get());
  EXPECT_NE(running.dwProcessId, 0u);
  // Signal 0 only checks that the pid exists, proving the reported id is a live host process.
  EXPECT_EQ(::kill(static_cast<pid_t>(running.dwProcessId), 0), 0);
  // The test service accepts STOP only while it reports RUNNING.
  EXPECT_EQ(running.dwControlsAccepted, static_cast<DWORD>(SERVICE_ACCEPT_STOP));

  SERVICE_STATUS status{};
  ASSERT_TRUE(ControlService(service.get(), SERVICE_CONTROL_STOP, &status)) << GetLastError();
  // The returned status may be STOP_PENDING, as the handler reports it, or already STOPPED if the
  // service finished first.
  EXPECT_TRUE(status.dwCurrentState == SERVICE_STOP_PENDING ||
              status.dwCurrentState == SERVICE_STOPPED);
  ASSERT_TRUE(ReachesState(service.get(), SERVICE_STOPPED));
  const SERVICE_STATUS_PROCESS stopped = StatusOf(service.get());
  // The pid is cleared on stop, and the exit code is the service's default g_stop_exit_code of 0.
  EXPECT_EQ(stopped.dwProcessId, 0u);
  EXPECT_EQ(stopped.dwWin32ExitCode, 0u);
  // The process ends once its dispatcher has returned.
  EXPECT_TRUE(Eventually([&] { return ProcessGone(running.dwProcessId); }));

  // The service writes this file before RUNNING and again before STOPPED; the second write
  // replaces the first and carries the handler thread seen during STOP.
  const std::string seen = winsim::testing::ReadMachineFile(record);
  EXPECT_NE(seen.find("user=SYSTEM"), std::string::npos) << seen;
  // Its image is the Windows path the service was installed with, though the file is a link.
  EXPECT_NE(seen.find("image=C:\\Program Files\\Scm Test\\scm_test_service.exe\n"),
            std::string::npos)
      << seen;
  EXPECT_NE(seen.find("args=LifeCycle,alpha,beta"), std::string::npos) << seen;
  // The control handler ran on the thread that called the dispatcher.
  EXPECT_NE(seen.find("handler_on_main=1"), std::string::npos) << seen;
  // The service process did not inherit WINSIM_SCM_TOKEN.
  EXPECT_NE(seen.find("scm_env=0"), std::string::npos) << seen;

  // DeleteService only marks the entry; it leaves once the last handle closes, hence the reset
  // before the lookup.
  ASSERT_TRUE(DeleteService(service.get()));
  service.reset();
  EXPECT_FALSE(winsim::scm::FindService(L"LifeCycle"));
  ScHandle manager = Manager();
  EXPECT_EQ(OpenServiceW(manager.get(), L"LifeCycle", SERVICE_QUERY_STATUS), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SERVICE_DOES_NOT_EXIST));
}

// Each failing call is checked for the exact GetLastError value it leaves.
TEST_F(LifeCycle, ErrorNumbersOfTheClientCalls) {
  ScHandle manager = Manager();
  ScHandle service = CreateTestService(L"Errors");
  ASSERT_TRUE(service);
  SERVICE_STATUS status{};

  EXPECT_EQ(OpenServiceW(manager.get(), L"NoSuchService", SERVICE_QUERY_STATUS), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SERVICE_DOES_NOT_EXIST));
  // Differs from "Errors" only in case, so the name is taken.
  EXPECT_FALSE(CreateTestService(L"ERRORS"));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SERVICE_EXISTS));

  // Stopping a stopped service fails but still fills in the status.
  EXPECT_FALSE(ControlService(service.get(), SERVICE_CONTROL_STOP, &status));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SERVICE_NOT_ACTIVE));
  EXPECT_EQ(status.dwCurrentState, static_cast<DWORD>(SERVICE_STOPPED));
  // Clients may not send SHUTDOWN, so this is a parameter error rather than a refused control.
  EXPECT_FALSE(ControlService(service.get(), SERVICE_CONTROL_SHUTDOWN, &status));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));

  ASSERT_TRUE(StartServiceW(service.get(), 0, nullptr)) << GetLastError();
  // Sent before RUNNING is reached: a start already under way counts as running.
  EXPECT_FALSE(StartServiceW(service.get(), 0, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SERVICE_ALREADY_RUNNING));
  ASSERT_TRUE(ReachesState(service.get(), SERVICE_RUNNING));
  // PAUSE is not in the service's accepted controls, so the manager refuses it and still reports
  // RUNNING.
  EXPECT_FALSE(ControlService(service.get(), SERVICE_CONTROL_PAUSE, &status));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_SERVICE_CONTROL));
  EXPECT_EQ(status.dwCurrentState, static_cast<DWORD>(SERVICE_RUNNING));
  EXPECT_TRUE(ControlService(service.get(), SERVICE_CONTROL_INTERROGATE, &status));
  // A handler's error comes back from ControlService.
  EXPECT_FALSE(ControlService(service.get(), 201, &status));
  // 201 is a user control; the test handler returns ERROR_CALL_NOT_IMPLEMENTED for everything but
  // STOP and INTERROGATE.
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CALL_NOT_IMPLEMENTED));

  SERVICE_STATUS_PROCESS buffer{};
  DWORD needed = 0;
  // One byte short: the call fails and needed reports the full structure size.
  EXPECT_FALSE(QueryServiceStatusEx(service.get(), SC_STATUS_PROCESS_INFO,
                                    reinterpret_cast<LPBYTE>(&buffer), sizeof buffer - 1, &needed));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_EQ(needed, sizeof(SERVICE_STATUS_PROCESS));
  // Any level other than SC_STATUS_PROCESS_INFO is refused.
  EXPECT_FALSE(QueryServiceStatusEx(service.get(), static_cast<SC_STATUS_TYPE>(1),
                                    reinterpret_cast<LPBYTE>(&buffer), sizeof buffer, &needed));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_LEVEL));

  // A value the manager never handed out.
  EXPECT_FALSE(QueryServiceStatus(reinterpret_cast<SC_HANDLE>(0x1234), &status));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  EXPECT_FALSE(CloseServiceHandle(reinterpret_cast<SC_HANDLE>(0x1234)));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

TEST_F(LifeCycle, DisabledServiceDoesNotStart) {
  ScHandle service = CreateTestService(L"Disabled", "", SERVICE_DISABLED);
  ASSERT_TRUE(service);
  EXPECT_FALSE(StartServiceW(service.get(), 0, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SERVICE_DISABLED));
  // Only the start type changes; SERVICE_NO_CHANGE and the null pointers keep the other settings.
  EXPECT_TRUE(ChangeServiceConfigW(service.get(), SERVICE_NO_CHANGE, SERVICE_DEMAND_START,
                                   SERVICE_NO_CHANGE, nullptr, nullptr, nullptr, nullptr, nullptr,
                                   nullptr, nullptr));
  EXPECT_TRUE(StartServiceW(service.get(), 0, nullptr)) << GetLastError();
}

TEST_F(LifeCycle, StopPendingRefusesFurtherControls) {
  ScHandle service = CreateTestService(L"Hang", "--hang-stop");
  ASSERT_TRUE(service);
  ASSERT_TRUE(StartServiceW(service.get(), 0, nullptr));
  ASSERT_TRUE(ReachesState(service.get(), SERVICE_RUNNING));
  SERVICE_STATUS status{};
  // With --hang-stop the handler reports STOP_PENDING with checkpoint 1 and wait hint 10000 but
  // never lets ServiceMain return.
  ASSERT_TRUE(ControlService(service.get(), SERVICE_CONTROL_STOP, &status));
  EXPECT_EQ(status.dwCurrentState, static_cast<DWORD>(SERVICE_STOP_PENDING));
  EXPECT_EQ(status.dwCheckPoint, 1u);
  EXPECT_EQ(status.dwWaitHint, 10000u);
  // While STOP_PENDING, even a repeated STOP is refused.
  EXPECT_FALSE(ControlService(service.get(), SERVICE_CONTROL_STOP, &status));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SERVICE_CANNOT_ACCEPT_CTRL));
}

TEST_F(LifeCycle, IgnoredStopLeavesTheServiceRunning) {
  ScHandle service = CreateTestService(L"Stubborn", "--ignore-stop");
  ASSERT_TRUE(service);
  ASSERT_TRUE(StartServiceW(service.get(), 0, nullptr));
  ASSERT_TRUE(ReachesState(service.get(), SERVICE_RUNNING));
  SERVICE_STATUS status{};
  // The handler returns NO_ERROR without reporting, so the call succeeds and RUNNING stays.
  EXPECT_TRUE(ControlService(service.get(), SERVICE_CONTROL_STOP, &status));
  EXPECT_EQ(status.dwCurrentState, static_cast<DWORD>(SERVICE_RUNNING));
}

TEST_F(LifeCycle, ReportedExitCodeIsKept) {
  ScHandle service = CreateTestService(L"ExitCode", "--stop-exit-code=42");
  ASSERT_TRUE(service);
  ASSERT_TRUE(StartServiceW(service.get(), 0, nullptr));
  ASSERT_TRUE(ReachesState(service.get(), SERVICE_RUNNING));
  SERVICE_STATUS status{};
  ASSERT_TRUE(ControlService(service.get(), SERVICE_CONTROL_STOP, &status));
  ASSERT_TRUE(ReachesState(service.get(), SERVICE_STOPPED));
  // The code the service passed in its STOPPED report survives the stop.
  EXPECT_EQ(StatusOf(service.get()).dwWin32ExitCode, 42u);
}

TEST_F(LifeCycle, ProgramThatNeverConnectsFailsWithRequestTimeout) {
  struct Case {
    const char* what;
    std::wstring binary_path;
    DWORD error;
  };
  // In the first two cases a process starts but never reaches the dispatcher, so the start waits
  // and times out; the others fail before any process runs, and a host path counts as a missing
  // Windows path.
  const Case cases[] = {
      {"exits before connecting", L"\"" + ServiceProgram() + L"\" --exit-early",
       ERROR_SERVICE_REQUEST_TIMEOUT},
      {"not a service program", L"Z:\\bin\\true", ERROR_SERVICE_REQUEST_TIMEOUT},
      {"missing program", L"\"C:\\missing.exe\"", ERROR_FILE_NOT_FOUND},
      {"missing folder", L"\"C:\\Nowhere\\missing.exe\"", ERROR_PATH_NOT_FOUND},
      {"a host path is no Windows path", L"/bin/true", ERROR_PATH_NOT_FOUND},
  };
  ScHandle manager = Manager();
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Services stay in the database across iterations, so each case needs a name of its own.
    const std::wstring name = L"NoConnect" + std::to_wstring(n++);
    ScHandle service(CreateServiceW(manager.get(), name.c_str(), nullptr, SERVICE_ALL_ACCESS,
                                    SERVICE_WIN32_OWN_PROCESS, SERVICE_DEMAND_START,
                                    SERVICE_ERROR_NORMAL, c.binary_path.c_str(), nullptr, nullptr,
                                    nullptr, nullptr, nullptr));
    ASSERT_TRUE(service);
    EXPECT_FALSE(StartServiceW(service.get(), 0, nullptr));
    EXPECT_EQ(GetLastError(), c.error);
    // A failed start leaves the service STOPPED, not pending.
    EXPECT_EQ(StatusOf(service.get()).dwCurrentState, static_cast<DWORD>(SERVICE_STOPPED));
  }
}

TEST_F(LifeCycle, ServiceWhoseProcessDiedReadsAsStopped) {
  ScHandle service = CreateTestService(L"Victim");
  ASSERT_TRUE(service);
  ASSERT_TRUE(StartServiceW(service.get(), 0, nullptr));
  ASSERT_TRUE(ReachesState(service.get(), SERVICE_RUNNING));
  const DWORD pid = StatusOf(service.get()).dwProcessId;
  // SIGKILL gives the service no chance to report STOPPED; the manager notices the death and sets
  // ERROR_PROCESS_ABORTED.
  ASSERT_EQ(::kill(static_cast<pid_t>(pid), SIGKILL), 0);
  ASSERT_TRUE(ReachesState(service.get(), SERVICE_STOPPED));
  const SERVICE_STATUS_PROCESS status = StatusOf(service.get());
  EXPECT_EQ(status.dwWin32ExitCode, static_cast<DWORD>(ERROR_PROCESS_ABORTED));
  EXPECT_EQ(status.dwProcessId, 0u);
  // It can be started again.
  EXPECT_TRUE(StartServiceW(service.get(), 0, nullptr)) << GetLastError();
}

TEST_F(LifeCycle, CrashWhileHandlingAControl) {
  ScHandle service = CreateTestService(L"Crashy", "--crash-on-control");
  ASSERT_TRUE(service);
  ASSERT_TRUE(StartServiceW(service.get(), 0, nullptr));
  ASSERT_TRUE(ReachesState(service.get(), SERVICE_RUNNING));
  SERVICE_STATUS status{};
  // With --crash-on-control the handler calls _Exit(3), so the call fails and the exit code reads
  // as ERROR_PROCESS_ABORTED rather than 3.
  EXPECT_FALSE(ControlService(service.get(), 200, &status));
  ASSERT_TRUE(ReachesState(service.get(), SERVICE_STOPPED));
  EXPECT_EQ(StatusOf(service.get()).dwWin32ExitCode, static_cast<DWORD>(ERROR_PROCESS_ABORTED));
}

TEST_F(LifeCycle, DeletionWhileRunningWaitsForStopAndLastHandle) {
  ScHandle service = CreateTestService(L"Doomed");
  ASSERT_TRUE(service);
  ASSERT_TRUE(StartServiceW(service.get(), 0, nullptr));
  ASSERT_TRUE(ReachesState(service.get(), SERVICE_RUNNING));
  ScHandle manager = Manager();
  // A second handle, which must also close before the entry can go.
  ScHandle second(OpenServiceW(manager.get(), L"Doomed", SERVICE_QUERY_STATUS));
  ASSERT_TRUE(second);

  ASSERT_TRUE(DeleteService(service.get()));
  // Once marked, a second delete, a new service of the same name and any start all fail with
  // ERROR_SERVICE_MARKED_FOR_DELETE.
  EXPECT_FALSE(DeleteService(service.get()));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SERVICE_MARKED_FOR_DELETE));
  EXPECT_FALSE(CreateTestService(L"Doomed"));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SERVICE_MARKED_FOR_DELETE));
  auto listed = winsim::scm::FindService(L"Doomed");
  ASSERT_TRUE(listed);
  EXPECT_TRUE(listed->marked_for_delete);
  // Marking does not stop the running service.
  EXPECT_EQ(listed->state, static_cast<std::uint32_t>(SERVICE_RUNNING));

  SERVICE_STATUS status{};
  ASSERT_TRUE(ControlService(service.get(), SERVICE_CONTROL_STOP, &status));
  ASSERT_TRUE(ReachesState(service.get(), SERVICE_STOPPED));
  EXPECT_FALSE(StartServiceW(service.get(), 0, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SERVICE_MARKED_FOR_DELETE));
  // Stopped, but handles are still open: the entry stays.
  EXPECT_TRUE(winsim::scm::FindService(L"Doomed"));
  service.reset();
  EXPECT_TRUE(winsim::scm::FindService(L"Doomed"));
  second.reset();
  // Only closing the last handle, after the stop, removes the entry and frees the name.
  EXPECT_FALSE(winsim::scm::FindService(L"Doomed"));
  EXPECT_TRUE(CreateTestService(L"Doomed")) << GetLastError();
}

TEST_F(LifeCycle, QuotedProgramPathWithBlanks) {
  // A copy, not a link, whose file name has blanks and no .exe extension.
  winsim::testing::MakeMachineFolder(L"C:\\Program Files\\Test Svc");
  std::filesystem::copy_file(SCM_TEST_SERVICE,
                             winsim::testing::HostPathOf(L"C:\\Program Files\\Test Svc\\test service"));
  const std::wstring record = L"C:\\quoted record.txt";
  ScHandle manager = Manager();
  // The path is in lower case against the mixed-case folder, and the argument is quoted because
  // the record path holds a blank.
  const std::wstring path =
      L"\"c:\\program files\\test svc\\test service\" \"--record=" + record + L"\"";
  ScHandle service(CreateServiceW(manager.get(), L"Quoted", nullptr, SERVICE_ALL_ACCESS,
                                  SERVICE_WIN32_OWN_PROCESS, SERVICE_DEMAND_START,
                                  SERVICE_ERROR_NORMAL, path.c_str(), nullptr, nullptr, nullptr,
                                  nullptr, nullptr));
  ASSERT_TRUE(service);
  ASSERT_TRUE(StartServiceW(service.get(), 0, nullptr)) << GetLastError();
  ASSERT_TRUE(ReachesState(service.get(), SERVICE_RUNNING));
  // The record appearing proves the program was found and its quoted argument arrived whole.
  EXPECT_TRUE(Eventually([&] { return winsim::testing::MachineFileExists(record); }));
}

}  // namespace
