#include "crash_report/crash_report.h"

#include <exception>
#include <memory>
#include <string>

#include <plog/Log.h>
#include <sentry.h>

#include "config/config_file.h"
#include "crash_database.h"
#include "crash_report/crash_report_dsn.h"
#include "files/files.h"
#include "files/path.h"
#include "text/text_conversion.h"
#include "win/shell.h"
#include "win/windows.h"

namespace Tamrel::debug::sentry {

namespace {

constexpr int kResultInvalid = 87;
constexpr int kResultNoDatabase = 3;

// <exe dir>\config\config.json, the executable's folder taken as the service host takes it.
std::wstring ConfigFileBesideExecutable() {
  wchar_t module_path[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, module_path, MAX_PATH);
  PathRemoveFileSpecW(module_path);
  return common::path::Join(common::path::Join(module_path, L"config"), L"config.json");
}

}  // namespace

// Nothing may escape into the service's start; a failure leaves the service without reports.
int StartSentry() try {
  const std::wstring config_path = ConfigFileBesideExecutable();
  if (!common::file::Exists(config_path)) {
    PLOG_ERROR << "config file not found: " << common::text::Utf8FromWide(config_path);
    return kResultInvalid;
  }
  std::wstring path;
  if (common::config::GetConfigFilePath(path, config_path) != 0) return kResultInvalid;
  std::string env;
  if (common::config::ReadConfigString(path, "env", env) != 0) return kResultInvalid;
  std::string version;
  if (common::config::ReadConfigString(path, "v", version) != 0) return kResultInvalid;

  const bool debug = env != "onlineRelease";
  const std::string release = "OrvaneService@" + version;

  // Not the working directory: the service's protected data folder keeps what users may not read.
  std::wstring database;
  if (!PrepareCrashDatabaseDir(database)) return kResultNoDatabase;

  std::unique_ptr<sentry_options_t, decltype(&sentry_options_free)> options(sentry_options_new(),
                                                                            sentry_options_free);
  sentry_options_set_dsn(options.get(), CrashReportDsn);
  // The wide form: a narrow path would go through a code page.
  sentry_options_set_database_pathw(options.get(), database.c_str());

  PLOG_INFO << "sentry config release: " << release;
  PLOG_INFO << "sentry config debug: " << (debug ? 1 : 0);
  PLOG_INFO << "sentry config env: " << env;

  sentry_options_set_release(options.get(), release.c_str());
  sentry_options_set_debug(options.get(), debug ? 1 : 0);
  sentry_options_set_environment(options.get(), env.c_str());
  sentry_init(options.release());  // takes the options over, also when it fails

  PLOG_INFO << "sentry config over";
  return 0;
} catch (const std::exception& e) {
  PLOG_ERROR << "sentry start failed: " << e.what();
  return kResultInvalid;
}

int StopSentry() {
  PLOG_INFO << "sentry close";
  return sentry_close();
}

void AddBreadcrumb(const std::string& message, const std::string& level) {
  sentry_value_t crumb = sentry_value_new_breadcrumb("default", message.c_str());
  sentry_value_set_by_key(crumb, "category", sentry_value_new_string("debug"));
  sentry_value_set_by_key(crumb, "level", sentry_value_new_string(level.c_str()));
  sentry_add_breadcrumb(crumb);
}

void SetUserId(const std::string& id) {
  if (id.empty()) {
    sentry_remove_user();
    return;
  }
  sentry_value_t user = sentry_value_new_object();
  sentry_value_set_by_key(user, "id", sentry_value_new_string(id.c_str()));
  sentry_set_user(user);
}

}  // namespace Tamrel::debug::sentry
