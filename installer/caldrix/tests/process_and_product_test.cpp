// IsProcessRunningByPath over the machine's running processes, IsProductInstalled over its
// installed products.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "caldrix/caldrix.h"
#include "caldrix_test_support.h"
#include "winsim/testing/machine_files.h"
#include "win/svc.h"
#include "winsim/processes.h"
#include "winsim/products.h"

namespace caldrix_testing {
namespace {

// A host process that sleeps until killed, recorded under a Windows image path.
class RunningProgram {
 public:
  RunningProgram(const std::wstring& image, const char* user) {
    pid_ = ::fork();
    if (pid_ == 0) {
      ::execlp("sleep", "sleep", "60", static_cast<char*>(nullptr));
      ::_exit(127);
    }
    winsim::processes::RecordProcess(pid_, image, user);
  }
  ~RunningProgram() { Kill(); }
  void Kill() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  int pid_ = -1;
};

class ProcessCheck : public CaldrixTest {};

TEST_F(ProcessCheck, FindsARunningProgramByItsPathAndNotALookAlike) {
  RunningProgram app(L"C:\\Program Files\\Orvane\\Orvane.exe", "User");
  struct Case {
    const wchar_t* path;
    int found;
  };
  const Case cases[] = {
      {L"C:\\Program Files\\Orvane\\Orvane.exe", 1},
      {L"c:\\program files\\ORVANE\\orvane.EXE", 1},
      {L"C:\\Program Files\\Orvane\\Orvane.exe.bak", 0},
      {L"C:\\Program Files\\Orvane2\\Orvane.exe", 0},
      {L"C:\\Program Files\\Orvane\\Orvane.ex", 0},
      {L"Orvane.exe", 0},
      {L"D:\\Program Files\\Orvane\\Orvane.exe", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.path, c.path + std::wcslen(c.path)));
    EXPECT_EQ(IsProcessRunningByPath(c.path), c.found);
  }
  app.Kill();
  EXPECT_EQ(IsProcessRunningByPath(L"C:\\Program Files\\Orvane\\Orvane.exe"), 0);
}

TEST_F(ProcessCheck, UnelevatedCallerFindsAServiceProcess) {
  // The service manager's process runs as SYSTEM: only the limited query right is open to an
  // unelevated installer, and it is enough to read the image path.
  const std::wstring program = winsim::testing::WindowsPathOf(TEST_SERVICE_PROGRAM);
  ASSERT_EQ(InstallService(L"OrvaneService", L"Orvane Service", program.c_str()), 1);
  ASSERT_EQ(StartDriver(L"OrvaneService"), 1);
  for (int i = 0; i < 3000 && !winsim::scm::FindService(L"OrvaneService")->pid; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ScopedEnv unelevated("WINSIM_ELEVATED", "0");
  EXPECT_EQ(IsProcessRunningByPath(program.c_str()), 1);
}

TEST_F(ProcessCheck, FindsTheCallingProcess) {
  wchar_t self[4096];
  const DWORD n = GetModuleFileNameW(nullptr, self, 4096);
  ASSERT_GT(n, 0u);
  EXPECT_EQ(IsProcessRunningByPath(self), 1);
  EXPECT_EQ(IsProcessRunningByPath(L""), 0);
}

class ProductCheck : public CaldrixTest {};

TEST_F(ProductCheck, RelatedProductByUpgradeCode) {
  const wchar_t* upgrade = L"{6F1D4C2A-2B3E-4F50-8A61-7C8D9E0F1A2B}";
  EXPECT_EQ(IsProductInstalled(upgrade), 0);
  winsim::products::AddProduct({"{11111111-2222-3333-4444-555555555555}",
                                "{6F1D4C2A-2B3E-4F50-8A61-7C8D9E0F1A2B}", "Orvane"});
  EXPECT_EQ(IsProductInstalled(upgrade), 1);
  EXPECT_EQ(IsProductInstalled(L"{6f1d4c2a-2b3e-4f50-8a61-7c8d9e0f1a2b}"), 1);
  EXPECT_EQ(IsProductInstalled(L"{00000000-2B3E-4F50-8A61-7C8D9E0F1A2B}"), 0);
  EXPECT_EQ(IsProductInstalled(L"not a code"), 0);
}

}  // namespace
}  // namespace caldrix_testing
