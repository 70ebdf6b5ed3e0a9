// FwpmGetAppIdFromFileName0: Windows answers the file's NT device path, lower-cased UTF-16LE
// with its terminator (\device\harddiskvolume3\games\x.exe for C:\Games\x.exe). The id is built
// from the file's resolved Windows name, so one file has one id however it is spelt (letter
// case, separators, \\?\, "." and "..", its Z: name).
#include <filesystem>
#include <system_error>

#include "app_id.h"
#include "convert.h"
#include "inject.h"
#include "text.h"
#include "win/sim/fwpm_api.h"
#include "winsim/windows_path.h"

namespace fs = std::filesystem;
namespace paths = winsim::paths;

namespace {

// The Windows path a file's id names: its drive-folder name when the path reaches one.
paths::WindowsPath IdPath(const paths::WindowsPath& parsed, const paths::Resolved& resolved) {
  // Found on a drive other than the host's: the names as stored are the drive folder's.
  if (resolved.error == 0 && parsed.drive != paths::kHostDrive) return resolved.path;
  fs::path host;
  if (resolved.error == 0) {
    host = resolved.host;
  } else if (const auto drive = paths::DriveFolder(parsed.drive)) {
    host = *drive;
    for (const std::wstring& part : parsed.parts) host /= paths::HostName(part);
  } else {
    return parsed;
  }
  paths::WindowsPath named;
  return paths::Parse(paths::WindowsPathOf(host), &named) == 0 ? named : parsed;
}

}  // namespace

namespace winsim::wfp {

Bytes AppIdForPath(const std::wstring& given) {
  // What is no Windows path has no file behind it: its id is its own lower-cased text.
  paths::WindowsPath parsed;
  if (paths::Parse(given, &parsed) != 0) return AppIdBytes(paths::LowerCase(given));
  return AppIdForFile(parsed, paths::Resolve(parsed));
}

Bytes AppIdForFile(const paths::WindowsPath& parsed, const paths::Resolved& resolved) {
  return AppIdBytes(paths::ApplicationIdText(IdPath(parsed, resolved)));
}

Bytes AppIdBytes(const std::wstring& id) {
  Bytes bytes;
  for (wchar_t c : id) {
    auto code = static_cast<char32_t>(c);
    // UTF-16LE, with a surrogate pair above the basic plane.
    auto put = [&](char16_t unit) {
      bytes.push_back(static_cast<std::uint8_t>(unit & 0xFF));
      bytes.push_back(static_cast<std::uint8_t>(unit >> 8));
    };
    if (code >= 0x10000) {
      code -= 0x10000;
      put(static_cast<char16_t>(0xD800 + (code >> 10)));
      put(static_cast<char16_t>(0xDC00 + (code & 0x3FF)));
    } else {
      put(static_cast<char16_t>(code));
    }
  }
  bytes.push_back(0);
  bytes.push_back(0);
  return bytes;
}

}  // namespace winsim::wfp

DWORD WINAPI FwpmGetAppIdFromFileName0(PCWSTR fileName, FWP_BYTE_BLOB** appId) {
  if (auto injected = winsim::wfp::TakeInjectedResult("FwpmGetAppIdFromFileName0")) {
    return *injected;
  }
  if (fileName == nullptr || appId == nullptr) return ERROR_INVALID_PARAMETER;
  const std::wstring given(fileName);
  if (given.empty()) return ERROR_FILE_NOT_FOUND;
  const paths::Resolved file = paths::Resolve(given);
  if (file.error != 0) return file.error;
  if (!file.exists) return ERROR_FILE_NOT_FOUND;
  paths::WindowsPath parsed;
  paths::Parse(given, &parsed);  // it parsed to be found
  *appId = winsim::wfp::NewBlob(winsim::wfp::AppIdForFile(parsed, file));
  return ERROR_SUCCESS;
}
