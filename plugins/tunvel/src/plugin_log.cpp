#include "plugin_log.h"

#include <plog/Appenders/RollingFileAppender.h>
#include <plog/Converters/UTF8Converter.h>
#include <plog/Formatters/TxtFormatter.h>
#include <plog/Init.h>

#include "files/files.h"
#include "files/path.h"
#include "win/shell.h"

namespace vpn {
namespace {

constexpr std::size_t kMaxFileSize = 0x100000;
constexpr int kMaxFiles = 5;

}  // namespace

bool GetOrvaneTempDir(std::wstring& out) {
  PWSTR folder = nullptr;
  if (FAILED(SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &folder))) {
    CoTaskMemFree(folder);
    return false;
  }
  out = common::path::Join(folder, L"Temp\\ORVANE");
  CoTaskMemFree(folder);
  return true;
}

std::optional<std::wstring> PluginLogPath() {
  std::wstring temp;
  if (!GetOrvaneTempDir(temp)) return std::nullopt;
  return common::path::Join(temp, L"Log\\tunvel_plugin.log");
}

void SetUpPluginLog() {
  const std::optional<std::wstring> path = PluginLogPath();
  if (!path) return;
  // Without the folder the appender cannot open its file: no log.
  common::file::CreateFolders(common::path::Parent(*path));
  static plog::RollingFileAppender<plog::TxtFormatter, plog::UTF8Converter> appender(
      path->c_str(), kMaxFileSize, kMaxFiles);
  plog::init<PLOG_DEFAULT_INSTANCE_ID>(plog::debug, &appender);
}

}  // namespace vpn
