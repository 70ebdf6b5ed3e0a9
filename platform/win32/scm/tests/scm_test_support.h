// Shared pieces of the service manager's tests: handle owners, a machine fixture that never
// leaves service processes behind, and service creation shortcuts.
#pragma once

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "win/svc.h"
#include "winsim/scm_hooks.h"
#include "winsim/testing/fresh_machine.h"
#include "winsim/testing/machine_files.h"

namespace scm_test {

struct HandleCloser {
  void operator()(SC_HANDLE h) const {
    if (h != nullptr) CloseServiceHandle(h);
  }
};
using ScHandle = std::unique_ptr<std::remove_pointer_t<SC_HANDLE>, HandleCloser>;

// Sets an environment variable for its lifetime.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value != nullptr) {
      ::setenv(name, value, 1);
    } else {
      ::unsetenv(name);
    }
  }
  ~ScopedEnv() {
    if (old_) {
      ::setenv(name_.c_str(), old_->c_str(), 1);
    } else {
      ::unsetenv(name_.c_str());
    }
  }

 private:
  std::string name_;
  std::optional<std::string> old_;
};

// Polls until the condition holds; the bound only keeps a broken build from hanging.
inline bool Eventually(const std::function<bool()>& condition) {
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > give_up) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

inline std::wstring Wide(const std::string& s) { return std::wstring(s.begin(), s.end()); }

class ScmTest : public winsim::testing::MachineTest {
 protected:
  void TearDown() override { winsim::scm::KillServiceProcesses(); }

  ScHandle Manager(DWORD access = SC_MANAGER_ALL_ACCESS) {
    return ScHandle(OpenSCManagerW(nullptr, nullptr, access));
  }

  // The test service program, installed on the machine as a link to the built one, the way the
  // demo installs the product's programs.
  static std::wstring ServiceProgram() {
    const std::wstring program = L"C:\\Program Files\\Scm Test\\scm_test_service.exe";
    if (!winsim::testing::MachineFileExists(program)) {
      winsim::testing::MakeMachineFolder(L"C:\\Program Files\\Scm Test");
      std::filesystem::create_symlink(SCM_TEST_SERVICE, winsim::testing::HostPathOf(program));
    }
    return program;
  }

  // An own-process service running the test service program with the given arguments.
  ScHandle CreateTestService(const std::wstring& name, const std::string& args = "",
                             DWORD start_type = SERVICE_DEMAND_START) {
    ScHandle manager = Manager();
    const std::wstring path =
        L"\"" + ServiceProgram() + L"\"" + (args.empty() ? L"" : L" " + Wide(args));
    return ScHandle(CreateServiceW(manager.get(), name.c_str(), name.c_str(), SERVICE_ALL_ACCESS,
                                   SERVICE_WIN32_OWN_PROCESS, start_type, SERVICE_ERROR_NORMAL,
                                   path.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr));
  }

  static SERVICE_STATUS_PROCESS StatusOf(SC_HANDLE service) {
    SERVICE_STATUS_PROCESS status{};
    DWORD needed = 0;
    EXPECT_TRUE(QueryServiceStatusEx(service, SC_STATUS_PROCESS_INFO,
                                     reinterpret_cast<LPBYTE>(&status), sizeof status, &needed));
    return status;
  }

  static bool ReachesState(SC_HANDLE service, DWORD state) {
    return Eventually([&] { return StatusOf(service).dwCurrentState == state; });
  }
};

}  // namespace scm_test
