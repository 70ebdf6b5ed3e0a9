#include "plugin_log.h"

#include <plog/Appenders/RollingFileAppender.h>
#include <plog/Converters/UTF8Converter.h>
#include <plog/Formatters/TxtFormatter.h>
#include <plog/Init.h>

#include <system_error>

#include "win/shell.h"

namespace vpn {
namespace {

constexpr std::size_t kMaxFileSize = 0x100000;
constexpr int kMaxFiles = 5;

// Wide text from the system to a path, through UTF-8 so that no locale is involved.
std::filesystem::path PathFromWide(const std::wstring& wide) {
  if (wide.empty()) return {};
  const int size = WideCharToMultiByte(CP_UTF8, 0, wide.c_str(), static_cast<int>(wide.size()),
                                       nullptr, 0, nullptr, nullptr);
  if (size <= 0) return {};
  std::u8string utf8(static_cast<std::size_t>(size), u8'\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.c_str(), static_cast<int>(wide.size()),
                      reinterpret_cast<char*>(utf8.data()), size, nullptr, nullptr);
  return std::filesystem::path(utf8);
}

}  // namespace

bool GetOrvaneTempDir(std::wstring& out) {
  PWSTR folder = nullptr;
  if (FAILED(SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &folder))) {
    CoTaskMemFree(folder);
    return false;
  }
  // Kept wide, as the system gave it; the separator is the system's own.
  const wchar_t separator = static_cast<wchar_t>(std::filesystem::path::preferred_separator);
  out = std::wstring(folder) + separator + L"Temp" + separator + L"ORVANE";
  CoTaskMemFree(folder);
  return true;
}

std::optional<std::filesystem::path> PluginLogPath() {
  std::wstring temp;
  if (!GetOrvaneTempDir(temp)) return std::nullopt;
  return PathFromWide(temp) / "Log" / "tunvel_plugin.log";
}

void SetUpPluginLog() {
  const std::optional<std::filesystem::path> path = PluginLogPath();
  if (!path) return;
  std::error_code ignored;  // without the folder the appender cannot open its file: no log
  std::filesystem::create_directories(path->parent_path(), ignored);
  static plog::RollingFileAppender<plog::TxtFormatter, plog::UTF8Converter> appender(
      path->c_str(), kMaxFileSize, kMaxFiles);
  plog::init<PLOG_DEFAULT_INSTANCE_ID>(plog::debug, &appender);
}

}  // namespace vpn
