// Shared by the in-process tests of VpnServiceImpl: captured log lines, session configuration
// requests, and a crash-report client started on a database of the test's own.
#pragma once

#include <chrono>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>
#include <plog/Log.h>

namespace rpc_testing {

struct LogLine {
  plog::Severity severity;
  std::string function;
  std::string message;
};

// Every line the process logs through plog's default instance. One per process, never
// destroyed: engine threads may still log while the process ends.
class LogCapture : public plog::IAppender {
 public:
  static LogCapture& Instance();
  void write(const plog::Record& record) override;

  std::vector<LogLine> Lines() const;
  // True when some line's message starts with `prefix`.
  bool Has(const std::string& prefix) const;
  // True when some line's message contains `text` anywhere.
  bool Mentions(const std::string& text) const;
  // True when each prefix starts some message, in this order.
  bool InOrder(const std::vector<std::string>& prefixes) const;
  void Clear();

 private:
  LogCapture();
  plog::Logger<PLOG_DEFAULT_INSTANCE_ID> logger_;
  mutable std::mutex mutex_;
  std::vector<LogLine> lines_;
};

// A session configuration request: the outer object whose "config" string holds `inner`.
inline std::string Request(const nlohmann::json& inner) {
  return nlohmann::json{{"config", inner.dump()}}.dump();
}

// A complete leaf (channel type 4) session configuration.
nlohmann::json LeafSession(const std::string& session_id = "session-7");

// The trojan password LeafSession carries; it must never reach a log line.
inline constexpr char kTrojanPassword[] = "Secr3t-Passw0rd";
// The private key of the WireGuard template of WireGuardSession.
inline constexpr char kWireGuardKey[] = "yAnz5TF+lXXJte14tji3zlMNq+hd2rYUIgJBgB3fBmk=";

nlohmann::json WireGuardSession(const std::string& session_id = "wg-session-3");

// Starts the crash-report client on `database`; closes it when destroyed.
class CrashReports {
 public:
  explicit CrashReports(const std::filesystem::path& database);
  ~CrashReports();
  CrashReports(const CrashReports&) = delete;
  CrashReports& operator=(const CrashReports&) = delete;

  std::vector<std::string> BreadcrumbMessages() const;
  // The "value" of each user record, in order: {"id": ...} or null when removed.
  std::vector<nlohmann::json> Users() const;

 private:
  std::filesystem::path database_;
};

// Waits, bounded generously, for something another thread or process brings about.
template <typename Condition>
bool Eventually(Condition condition) {
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > limit) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

// True once the stand-in engine reports in `leaf_log` (LeafLog.log) that its tunnel runs: the
// engine takes a reload only from then on.
bool EngineRunning(const std::wstring& leaf_log);

}  // namespace rpc_testing
