// Shared pieces of the data-file tests: a fresh machine seen by the service (SYSTEM), the log
// records the code writes, and machine files by Windows path.
#pragma once

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <plog/Log.h>
#include <plog/Logger.h>

#include "winsim/testing/files.h"
#include "winsim/testing/fresh_machine.h"
#include "winsim/testing/machine_files.h"

namespace files_test {

struct Line {
  plog::Severity severity;
  std::string message;
  bool operator==(const Line&) const = default;
};

class CaptureAppender : public plog::IAppender {
 public:
  void write(const plog::Record& record) override {
    lines.push_back({record.getSeverity(), record.getMessage()});
    functions.push_back(record.getFunc());
  }
  void clear() {
    lines.clear();
    functions.clear();
  }
  std::vector<Line> lines;
  std::vector<std::string> functions;  // the function-name field of each line
};

// Sets an environment variable for the life of the object.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    ::setenv(name, value.c_str(), 1);
  }
  ~ScopedEnv() {
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

// A fresh machine; the test runs as the service does, under the local system account.
class ServiceTest : public winsim::testing::MachineTest {
 protected:
  ServiceTest() { logger_.addAppender(&log_); }

  const std::vector<Line>& Log() const { return log_.lines; }
  // The function-name field of the first line holding `text`, empty when none does.
  std::string LoggedBy(const std::string& text) const {
    for (std::size_t i = 0; i < log_.lines.size(); ++i) {
      if (log_.lines[i].message.find(text) != std::string::npos) return log_.functions[i];
    }
    return {};
  }
  bool Logged(const std::string& text) const {
    for (const Line& line : log_.lines) {
      if (line.message.find(text) != std::string::npos) return true;
    }
    return false;
  }

  ScopedEnv as_system_{"WINSIM_USER", "SYSTEM"};
  CaptureAppender log_;
  plog::Logger<PLOG_DEFAULT_INSTANCE_ID> logger_{plog::debug};
};

// Machine files by Windows path. Modes and links are set on the host file behind one: the
// service's folder checks are about exactly these, and no Win32 call here makes them.
inline std::filesystem::path Host(const std::wstring& path) {
  return winsim::testing::HostPathOf(path);
}
inline unsigned Mode(const std::wstring& path) {
  return winsim::testing::files::Mode(Host(path));
}
inline void SetMode(const std::wstring& path, unsigned mode) {
  std::filesystem::permissions(Host(path), static_cast<std::filesystem::perms>(mode),
                               std::filesystem::perm_options::replace);
}
inline void Plant(const std::wstring& path, const std::string& bytes, unsigned mode) {
  winsim::testing::PlantFile(path, bytes);
  SetMode(path, mode);
}
inline std::string Read(const std::wstring& path) {
  return winsim::testing::ReadMachineFile(path);
}
// The text of an ASCII path as the log shows it.
inline std::string Narrow(const std::wstring& path) { return std::string(path.begin(), path.end()); }

}  // namespace files_test
