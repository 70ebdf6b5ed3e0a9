// The client's global state: started by sentry_init, ended by sentry_close. Calls outside a
// started client are accepted and only release their values.
#include <cstdio>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <utility>

#include "crash_handler.h"
#include "options_internal.h"
#include "run_file.h"
#include "value_internal.h"
#include "winsim/windows_path.h"

namespace sentry_local {

namespace {

// The client keeps at most this many breadcrumbs for its events, the library's default.
constexpr std::size_t kMaxBreadcrumbs = 100;

struct Client {
  std::mutex mutex;
  bool started = false;
  bool debug = false;
  std::string release;
  std::string environment;
  RunFile run;
  std::deque<sentry_value_t> breadcrumbs;
  sentry_value_t user = NullValue();
};

// Never destroyed: breadcrumbs may still arrive from threads and static destructors at exit.
Client& TheClient() {
  static Client* client = new Client;
  return *client;
}

void DebugLine(const Client& client, const char* level, const std::string& text) {
  if (client.debug) std::fprintf(stderr, "[sentry] %s %s\n", level, text.c_str());
}

void ReleaseScope(Client& client) {
  for (sentry_value_t crumb : client.breadcrumbs) sentry_value_decref(crumb);
  client.breadcrumbs.clear();
  sentry_value_decref(client.user);
  client.user = NullValue();
}

// The database folder on the host, and its name for messages. A Windows path names a folder of
// the machine, as the client's wide file calls would find it on Windows; any other path is the
// host's own, from the current folder.
std::pair<std::filesystem::path, std::string> DatabaseFolder(const std::filesystem::path& given) {
  winsim::paths::WindowsPath windows;
  const std::wstring text = winsim::paths::WideName(given);
  if (winsim::paths::Parse(text, &windows) == 0) {
    return {winsim::paths::Resolve(windows).host, winsim::paths::HostName(windows.Text()).string()};
  }
  std::error_code ec;
  std::filesystem::path host = std::filesystem::absolute(given, ec);
  if (ec) host = given;
  return {host, host.string()};
}

}  // namespace

}  // namespace sentry_local

using sentry_local::TheClient;

extern "C" {

int sentry_init(sentry_options_t* options) {
  std::unique_ptr<sentry_options_t, void (*)(sentry_options_t*)> owned(options,
                                                                       sentry_options_free);
  if (options == nullptr) return 1;
  sentry_close();

  auto& client = TheClient();
  std::lock_guard lock(client.mutex);
  client.debug = options->debug != 0;
  std::error_code ec;
  const auto [database, database_name] = sentry_local::DatabaseFolder(options->database_path);
  std::filesystem::create_directories(database, ec);
  if (!std::filesystem::is_directory(database, ec)) {
    sentry_local::DebugLine(client, "WARN",
                            "failed to create database directory \"" + database_name + "\"");
    return 1;
  }
  char run_id[16];
  sentry_local::NewUuid(run_id);
  if (!client.run.Open(database, sentry_local::UuidText(run_id))) {
    sentry_local::DebugLine(client, "WARN", "failed to create the run file");
    return 1;
  }
  sentry_local::DebugLine(client, "INFO", "using database path \"" + database_name + "\"");
  const bool sending = options->dsn && sentry_local::IsUsableDsn(*options->dsn);
  if (!sending) {
    sentry_local::DebugLine(client, "INFO", "no usable DSN, reports stay in the database");
  }
  client.release = options->release.value_or("");
  client.environment = options->environment.value_or("");
  nlohmann::ordered_json record = {{"kind", "init"},
                                   {"timestamp", sentry_local::Timestamp()},
                                   {"debug", client.debug},
                                   {"sending", sending}};
  if (options->release) record["release"] = *options->release;
  if (options->environment) record["environment"] = *options->environment;
  client.run.Append(record);
  client.started = true;
  sentry_local::InstallCrashHandler(client.run.fd());
  return 0;
}

int sentry_close(void) {
  auto& client = TheClient();
  std::lock_guard lock(client.mutex);
  if (!client.started) return 0;
  sentry_local::RemoveCrashHandler();
  client.run.Append({{"kind", "close"}, {"timestamp", sentry_local::Timestamp()}});
  client.run.Close();
  sentry_local::ReleaseScope(client);
  client.started = false;
  sentry_local::DebugLine(client, "INFO", "client closed");
  return 0;
}

void sentry_add_breadcrumb(sentry_value_t breadcrumb) {
  auto& client = TheClient();
  std::lock_guard lock(client.mutex);
  if (!client.started) {
    sentry_value_decref(breadcrumb);
    return;
  }
  client.run.Append({{"kind", "breadcrumb"}, {"value", sentry_local::ToJson(breadcrumb)}});
  client.breadcrumbs.push_back(breadcrumb);
  if (client.breadcrumbs.size() > sentry_local::kMaxBreadcrumbs) {
    sentry_value_decref(client.breadcrumbs.front());
    client.breadcrumbs.pop_front();
  }
}

void sentry_set_user(sentry_value_t user) {
  auto& client = TheClient();
  std::lock_guard lock(client.mutex);
  if (!client.started) {
    sentry_value_decref(user);
    return;
  }
  sentry_value_decref(client.user);
  client.user = user;
  client.run.Append({{"kind", "user"}, {"value", sentry_local::ToJson(user)}});
}

void sentry_remove_user(void) {
  auto& client = TheClient();
  std::lock_guard lock(client.mutex);
  if (!client.started) return;
  sentry_value_decref(client.user);
  client.user = sentry_local::NullValue();
  client.run.Append({{"kind", "user"}, {"value", nullptr}});
}

sentry_uuid_t sentry_capture_event(sentry_value_t event) {
  sentry_uuid_t id{};
  auto& client = TheClient();
  std::lock_guard lock(client.mutex);
  if (!client.started || sentry_value_get_type(event) != SENTRY_VALUE_TYPE_OBJECT) {
    sentry_value_decref(event);
    return id;
  }
  sentry_local::NewUuid(id.bytes);
  nlohmann::ordered_json value = sentry_local::ToJson(event);
  sentry_value_decref(event);
  value["event_id"] = sentry_local::UuidText(id.bytes);
  if (!client.release.empty()) value["release"] = client.release;
  if (!client.environment.empty()) value["environment"] = client.environment;
  if (!sentry_value_is_null(client.user)) value["user"] = sentry_local::ToJson(client.user);
  nlohmann::ordered_json crumbs = nlohmann::ordered_json::array();
  for (sentry_value_t crumb : client.breadcrumbs) crumbs.push_back(sentry_local::ToJson(crumb));
  value["breadcrumbs"] = crumbs;
  client.run.Append({{"kind", "event"}, {"value", value}});
  return id;
}

}  // extern "C"
