#include "rpc_test_support.h"

#include <sentry.h>

#include "sentry_testing/records.h"
#include "winsim/testing/machine_files.h"

namespace rpc_testing {

LogCapture& LogCapture::Instance() {
  static LogCapture* capture = new LogCapture;
  return *capture;
}

LogCapture::LogCapture() : logger_(plog::debug) { logger_.addAppender(this); }

void LogCapture::write(const plog::Record& record) {
  std::lock_guard<std::mutex> lock(mutex_);
  lines_.push_back({record.getSeverity(), record.getFunc(), record.getMessage()});
}

std::vector<LogLine> LogCapture::Lines() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return lines_;
}

bool LogCapture::Has(const std::string& prefix) const {
  for (const LogLine& line : Lines()) {
    if (line.message.rfind(prefix, 0) == 0) return true;
  }
  return false;
}

bool LogCapture::Mentions(const std::string& text) const {
  for (const LogLine& line : Lines()) {
    if (line.message.find(text) != std::string::npos) return true;
  }
  return false;
}

bool LogCapture::InOrder(const std::vector<std::string>& prefixes) const {
  std::size_t next = 0;
  for (const LogLine& line : Lines()) {
    if (next < prefixes.size() && line.message.rfind(prefixes[next], 0) == 0) ++next;
  }
  return next == prefixes.size();
}

void LogCapture::Clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  lines_.clear();
}

nlohmann::json LeafSession(const std::string& session_id) {
  return {{"channel_type", 4},
          {"session_id", session_id},
          {"host", "203.0.113.9"},
          {"trojan_vrs", {{"trojan_port", 443}, {"trojan_password", kTrojanPassword}}},
          {"directUrlList", {"example.cn"}},
          {"routingMode", "bypass"},
          {"urlList", {"games.example"}}};
}

nlohmann::json WireGuardSession(const std::string& session_id) {
  return {{"channel_type", 1},
          {"session_id", session_id},
          {"template", std::string("[Interface]\nPrivateKey = ") + kWireGuardKey +
                           "\nAddress = 10.7.0.2/32\n\n[Peer]\n"
                           "PublicKey = xTIBA5rboUvnH4htodjb6e697QjLERt1NAB4mZqp8Dg=\n"
                           "AllowedIPs = 0.0.0.0/0\nEndpoint = 203.0.113.9:51820\n"}};
}

CrashReports::CrashReports(const std::filesystem::path& database) : database_(database) {
  sentry_options_t* options = sentry_options_new();
  sentry_options_set_database_path(options, database.string().c_str());
  sentry_options_set_release(options, "OrvaneService@test");
  sentry_options_set_environment(options, "test");
  sentry_init(options);
}

CrashReports::~CrashReports() { sentry_close(); }

std::vector<std::string> CrashReports::BreadcrumbMessages() const {
  std::vector<std::string> messages;
  for (const nlohmann::json& record : sentry_testing::RecordsOfKind(database_, "breadcrumb")) {
    messages.push_back(record["value"].value("message", ""));
  }
  return messages;
}

std::vector<nlohmann::json> CrashReports::Users() const {
  std::vector<nlohmann::json> users;
  for (const nlohmann::json& record : sentry_testing::RecordsOfKind(database_, "user")) {
    users.push_back(record["value"]);
  }
  return users;
}

bool EngineRunning(const std::wstring& leaf_log) {
  return winsim::testing::MachineFileExists(leaf_log) &&
         winsim::testing::ReadMachineFile(leaf_log).find("runtime 1 starting") != std::string::npos;
}

}  // namespace rpc_testing
