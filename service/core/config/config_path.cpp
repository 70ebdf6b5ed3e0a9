#include <string>

#include "config/config_file.h"
#include "files/files.h"
#include "files/path.h"
#include "win/windows.h"

namespace common::config {
namespace {

// <executable folder>\config\config.json, or empty when the module path is unusable.
std::wstring DefaultConfigPath() {
  wchar_t module[MAX_PATH] = {};
  const DWORD length = GetModuleFileNameW(nullptr, module, MAX_PATH);
  // A full buffer means a cut-off path, which names some other folder.
  if (length == 0 || length >= MAX_PATH) return {};
  const std::wstring folder = path::Parent(std::wstring(module, length));
  if (folder.empty()) return {};
  return path::Join(path::Join(folder, L"config"), L"config.json");
}

}  // namespace

int GetConfigFilePath(std::wstring& config_path, std::wstring path) {
  if (path.empty()) path = DefaultConfigPath();
  // A folder we may not look into reads as "no file".
  if (!path.empty() && file::Exists(path)) {
    config_path = std::move(path);
    return kConfigReadOk;
  }
  config_path.clear();
  return kConfigFileMissing;
}

}  // namespace common::config
