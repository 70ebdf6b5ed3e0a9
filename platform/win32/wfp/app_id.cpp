// FwpmGetAppIdFromFileName0: Windows answers the file's NT device path, lower-cased UTF-16LE
// with its terminator. Here the id is the lower-cased full path in that encoding, with
// backslashes, so it is deterministic and blind to letter case as on Windows.
#include <cwctype>
#include <filesystem>
#include <system_error>

#include "app_id.h"
#include "convert.h"
#include "inject.h"
#include "text.h"
#include "win/sim/fwpm_api.h"
#include "winsim/machine.h"

using winsim::wfp::Utf8;
using winsim::wfp::Wide;

namespace fs = std::filesystem;

namespace {

// Windows paths name files case-insensitively: find each component in any letter case.
std::optional<fs::path> Resolve(const fs::path& path) {
  std::error_code ec;
  if (fs::exists(path, ec)) return path;
  fs::path current = path.root_path();
  for (const fs::path& part : path.relative_path()) {
    fs::path exact = current / part;
    if (fs::exists(exact, ec)) {
      current = exact;
      continue;
    }
    const std::wstring want = Wide(part.string());
    bool found = false;
    for (const auto& entry : fs::directory_iterator(current, ec)) {
      const std::wstring name = Wide(entry.path().filename().string());
      if (name.size() != want.size()) continue;
      bool same = true;
      for (std::size_t i = 0; i < name.size() && same; ++i) {
        same = std::towlower(static_cast<wint_t>(name[i])) ==
               std::towlower(static_cast<wint_t>(want[i]));
      }
      if (same) {
        current = entry.path();
        found = true;
        break;
      }
    }
    if (!found) return std::nullopt;
  }
  return current;
}

// Host paths are UTF-8 bytes: a wide path given to std::filesystem would go through the C
// locale, which throws for anything outside ASCII.
fs::path Narrow(const std::wstring& text) { return fs::path(Utf8(text)); }

// "C:\..." names the machine's drive folder; other paths are this host's own.
fs::path HostPath(std::wstring text) {
  for (wchar_t& c : text) {
    if (c == L'\\') c = L'/';
  }
  if (text.size() >= 2 && text[1] == L':' && std::iswalpha(static_cast<wint_t>(text[0]))) {
    fs::path root =
        winsim::MachineRoot() / std::string(1, static_cast<char>(std::towupper(text[0])));
    return root / Narrow(text.substr(2)).relative_path();
  }
  return Narrow(text);
}

}  // namespace

namespace winsim::wfp {

Bytes AppIdForPath(const std::wstring& given) {
  fs::path host = HostPath(given);
  std::error_code ec;
  if (host.is_relative()) host = fs::absolute(host, ec);
  // A drive path keeps the caller's drive form ("c:\\dir\\file.exe"); others their host form.
  std::wstring forward = given;
  for (wchar_t& c : forward) {
    if (c == L'\\') c = L'/';
  }
  const bool has_drive = given.size() >= 2 && given[1] == L':';
  const std::wstring id = Wide((has_drive ? Narrow(forward) : host).lexically_normal().string());
  Bytes bytes;
  for (wchar_t c : id) {
    if (c == L'/') c = L'\\';
    auto lower = static_cast<char32_t>(std::towlower(static_cast<wint_t>(c)));
    // UTF-16LE, with a surrogate pair above the basic plane.
    auto put = [&](char16_t unit) {
      bytes.push_back(static_cast<std::uint8_t>(unit & 0xFF));
      bytes.push_back(static_cast<std::uint8_t>(unit >> 8));
    };
    if (lower >= 0x10000) {
      lower -= 0x10000;
      put(static_cast<char16_t>(0xD800 + (lower >> 10)));
      put(static_cast<char16_t>(0xDC00 + (lower & 0x3FF)));
    } else {
      put(static_cast<char16_t>(lower));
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
  fs::path host = HostPath(given);
  std::error_code ec;
  if (host.is_relative()) host = fs::absolute(host, ec);
  if (!Resolve(host.lexically_normal())) return ERROR_FILE_NOT_FOUND;
  *appId = winsim::wfp::NewBlob(winsim::wfp::AppIdForPath(given));
  return ERROR_SUCCESS;
}
