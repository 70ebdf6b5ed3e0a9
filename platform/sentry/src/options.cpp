#include <string>
#include <string_view>

#include "options_internal.h"

namespace sentry_local {

namespace {

// Wide paths are UTF-16 on Windows and UTF-32 here; the database path is kept as UTF-8.
std::string WideToUtf8(const wchar_t* text) {
  std::string out;
  for (const wchar_t* p = text; *p != 0; ++p) {
    char32_t cp = static_cast<char32_t>(*p);
    if constexpr (sizeof(wchar_t) == 2) {
      if (cp >= 0xD800 && cp <= 0xDBFF && p[1] >= 0xDC00 && p[1] <= 0xDFFF) {
        cp = 0x10000 + ((cp - 0xD800) << 10) + (static_cast<char32_t>(p[1]) - 0xDC00);
        ++p;
      }
    }
    if ((cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) cp = 0xFFFD;
    if (cp < 0x80) {
      out += static_cast<char>(cp);
    } else if (cp < 0x800) {
      out += static_cast<char>(0xC0 | (cp >> 6));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      out += static_cast<char>(0xE0 | (cp >> 12));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (cp >> 18));
      out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }
  return out;
}

const char* OrNull(const std::optional<std::string>& value) {
  return value ? value->c_str() : nullptr;
}

}  // namespace

bool IsUsableDsn(const std::string& dsn) {
  std::string_view rest = dsn;
  if (rest.starts_with("https://")) {
    rest.remove_prefix(8);
  } else if (rest.starts_with("http://")) {
    rest.remove_prefix(7);
  } else {
    return false;
  }
  const auto at = rest.find('@');
  const auto slash = rest.find('/');
  if (at == std::string_view::npos || at == 0 || slash == std::string_view::npos || slash < at) {
    return false;
  }
  const std::string_view host = rest.substr(at + 1, slash - at - 1);
  std::string_view project = rest.substr(slash + 1);
  if (const auto last = project.rfind('/'); last != std::string_view::npos) {
    project.remove_prefix(last + 1);
  }
  return !host.empty() && !project.empty();
}

}  // namespace sentry_local

extern "C" {

sentry_options_t* sentry_options_new(void) { return new sentry_options_s; }

void sentry_options_free(sentry_options_t* opts) { delete opts; }

void sentry_options_set_dsn(sentry_options_t* opts, const char* dsn) {
  if (opts == nullptr) return;
  if (dsn == nullptr) {
    opts->dsn.reset();
  } else {
    opts->dsn = dsn;
  }
}

const char* sentry_options_get_dsn(const sentry_options_t* opts) {
  return opts == nullptr ? nullptr : sentry_local::OrNull(opts->dsn);
}

void sentry_options_set_release(sentry_options_t* opts, const char* release) {
  if (opts == nullptr) return;
  if (release == nullptr) {
    opts->release.reset();
  } else {
    opts->release = release;
  }
}

const char* sentry_options_get_release(const sentry_options_t* opts) {
  return opts == nullptr ? nullptr : sentry_local::OrNull(opts->release);
}

void sentry_options_set_environment(sentry_options_t* opts, const char* environment) {
  if (opts == nullptr) return;
  if (environment == nullptr) {
    opts->environment.reset();
  } else {
    opts->environment = environment;
  }
}

const char* sentry_options_get_environment(const sentry_options_t* opts) {
  return opts == nullptr ? nullptr : sentry_local::OrNull(opts->environment);
}

void sentry_options_set_debug(sentry_options_t* opts, int debug) {
  if (opts != nullptr) opts->debug = debug != 0 ? 1 : 0;
}

int sentry_options_get_debug(const sentry_options_t* opts) {
  return opts == nullptr ? 0 : opts->debug;
}

void sentry_options_set_database_path(sentry_options_t* opts, const char* path) {
  if (opts != nullptr && path != nullptr) opts->database_path = std::filesystem::path(path);
}

void sentry_options_set_database_pathw(sentry_options_t* opts, const wchar_t* path) {
  if (opts != nullptr && path != nullptr) {
    opts->database_path = std::filesystem::path(sentry_local::WideToUtf8(path));
  }
}

}  // extern "C"
