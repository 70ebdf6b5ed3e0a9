// What a split request may carry. The paths reach WFP application ids and the driver; the
// addresses reach routes and filters. A network or device path would let a request point the
// privileged service at something that is not a local program.
#include <cwctype>

#include "split_tunnel/split_tunnel.h"

namespace PLUGIN::VPN {

namespace {

bool IsSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

// A drive path ("C:\..."), or a rooted path of the local machine ("\...", "/..."). Two leading
// separators start a UNC or device path ("\\server\share", "\\.\", "\\?\"); "\??\" is the
// object manager's own form of a device path.
bool IsLocalAbsolutePath(const std::wstring& path) {
  for (wchar_t c : path) {
    if (c < 0x20 || c == 0x7F || (c >= 0x80 && c < 0xA0)) return false;
  }
  if (path.size() >= 3 && std::iswalpha(static_cast<wint_t>(path[0])) && path[0] < 0x80 &&
      path[1] == L':' && IsSeparator(path[2])) {
    return !(path.size() >= 4 && IsSeparator(path[3]));
  }
  if (path.size() >= 2 && IsSeparator(path[0]) && !IsSeparator(path[1])) {
    return path.compare(0, 4,
                        L"\\?"
                        L"?\\") != 0 &&
           path.compare(0, 4,
                        L"/?"
                        L"?/") != 0;
  }
  return false;
}

// Four decimal parts 0 to 255, without signs, blanks or leading zeros (which inet_addr would
// read as octal, so a route and a filter could name different hosts).
bool IsDottedIpv4(const std::string& text) {
  int parts = 0;
  std::size_t i = 0;
  while (true) {
    const std::size_t start = i;
    unsigned value = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9' && i - start < 3) {
      value = value * 10 + static_cast<unsigned>(text[i] - '0');
      ++i;
    }
    const std::size_t digits = i - start;
    if (digits == 0 || value > 255 || (digits > 1 && text[start] == '0')) return false;
    ++parts;
    if (i == text.size()) return parts == 4;
    if (text[i] != '.' || parts == 4) return false;
    ++i;
  }
}

bool IsSplitMode(const std::string& text) {
  const auto equals = [&text](const char* word) {
    std::size_t i = 0;
    for (; i < text.size() && word[i] != '\0'; ++i) {
      const char c = text[i] >= 'A' && text[i] <= 'Z' ? static_cast<char>(text[i] - 'A' + 'a')
                                                      : text[i];
      if (c != word[i]) return false;
    }
    return i == text.size() && word[i] == '\0';
  };
  return equals("bypass") || equals("route");
}

}  // namespace

int SplitTunnel::CheckUserRequest(bool split_switch, const std::string& split_mode,
                                  const std::vector<std::wstring>& apps,
                                  const std::vector<std::string>& ips) {
  if (split_switch && !IsSplitMode(split_mode)) return ERROR_INVALID_PARAMETER;
  return CheckUserRequest(apps, ips);
}

int SplitTunnel::CheckUserRequest(const std::vector<std::wstring>& apps,
                                  const std::vector<std::string>& ips) {
  for (const std::wstring& app : apps) {
    if (!IsLocalAbsolutePath(app)) return ERROR_INVALID_PARAMETER;
  }
  for (const std::string& ip : ips) {
    if (!IsDottedIpv4(ip)) return ERROR_INVALID_PARAMETER;
  }
  return ERROR_SUCCESS;
}

}  // namespace PLUGIN::VPN
