#include "webview_dir.h"

#include "files/files.h"
#include "files/path.h"
#include "text_conversion.h"
#include "win/shell.h"
#include "win/windows.h"

namespace xel_windows_traymgr {
namespace {

// Creates one level when absent; an existing folder is fine.
void EnsureFolder(const std::wstring& path) {
  if (!common::file::Exists(path)) CreateDirectoryW(path.c_str(), nullptr);
}

std::wstring GetAppDataDir() {
  PWSTR roaming = nullptr;
  if (FAILED(SHGetKnownFolderPath(FOLDERID_RoamingAppData, 0, nullptr, &roaming))) {
    CoTaskMemFree(roaming);
    return {};
  }
  std::wstring dir = common::path::Join(roaming, L"XEL");
  CoTaskMemFree(roaming);
  EnsureFolder(dir);
  return dir;
}

}  // namespace

std::string GetWebViewUserDataDirPath() {
  const std::wstring base = GetAppDataDir();
  // Without the roaming folder the path would be relative to the working folder.
  if (base.empty()) return {};
  const std::wstring dir = common::path::Join(base, L"WebViewUserData");
  EnsureFolder(dir);
  return Utf8FromUtf16(dir);
}

}  // namespace xel_windows_traymgr
