#include <exception>
#include <filesystem>
#include <string>
#include <system_error>

#include "config/config_file.h"
#include "text/text_conversion.h"
#include "win/windows.h"

namespace common::config {
namespace {

// <executable folder>\config\config.json, or empty when the module path is unusable.
std::wstring DefaultConfigPath() {
  wchar_t module[MAX_PATH] = {};
  const DWORD length = GetModuleFileNameW(nullptr, module, MAX_PATH);
  // A full buffer means a cut-off path, which names some other folder.
  if (length == 0 || length >= MAX_PATH) return {};
  const std::wstring exe(module, length);
  const std::size_t cut = exe.find_last_of(L"\\/");
  if (cut == std::wstring::npos) return {};
  return text::WideFromPath(text::PathFromWide(exe.substr(0, cut)) / L"config" / L"config.json");
}

}  // namespace

int GetConfigFilePath(std::wstring& config_path, std::wstring path) {
  try {
    if (path.empty()) path = DefaultConfigPath();
    // The error_code form: a folder we may not look into reads as "no file", never a throw.
    std::error_code ec;
    if (!path.empty() && std::filesystem::exists(text::PathFromWide(path), ec) && !ec) {
      config_path = std::move(path);
      return kConfigReadOk;
    }
  } catch (const std::exception&) {
    // A name the file system cannot represent: no such file.
  }
  config_path.clear();
  return kConfigFileMissing;
}

}  // namespace common::config
