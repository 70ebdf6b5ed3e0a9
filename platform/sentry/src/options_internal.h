#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "sentry.h"

struct sentry_options_s {
  std::optional<std::string> dsn;
  std::optional<std::string> release;
  std::optional<std::string> environment;
  int debug = 0;
  std::filesystem::path database_path = ".sentry-native";
};

namespace sentry_local {

// True when the DSN has the form scheme://public_key@host/project_id with an http(s) scheme:
// only then would the client have somewhere to send reports.
bool IsUsableDsn(const std::string& dsn);

}  // namespace sentry_local
