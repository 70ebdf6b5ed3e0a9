// Shared pieces of the installer library's tests: a machine that never keeps service processes,
// environment and console helpers, WFP key text.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "win/windows.h"
#include "winsim/scm_hooks.h"
#include "winsim/testing/fresh_machine.h"
#include "winsim/wfp_hooks.h"

namespace caldrix_testing {

// Sets an environment variable for its lifetime.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    ::setenv(name, value, 1);
  }
  ~ScopedEnv() {
    if (old_) {
      ::setenv(name_.c_str(), old_->c_str(), 1);
    } else {
      ::unsetenv(name_.c_str());
    }
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::optional<std::string> old_;
};

// What `body` printed on standard output.
inline std::string Printed(const std::function<void()>& body) {
  ::testing::internal::CaptureStdout();
  body();
  std::fflush(stdout);
  return ::testing::internal::GetCapturedStdout();
}

inline std::string KeyText(const GUID& g) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                static_cast<unsigned>(g.Data1), g.Data2, g.Data3, g.Data4[0], g.Data4[1],
                g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
  return buf;
}

inline std::wstring Wide(const std::string& s) { return std::wstring(s.begin(), s.end()); }

class CaldrixTest : public winsim::testing::MachineTest {
 protected:
  void TearDown() override {
    winsim::wfp::ClearInjectedResults();
    winsim::scm::KillServiceProcesses();
  }
};

}  // namespace caldrix_testing
