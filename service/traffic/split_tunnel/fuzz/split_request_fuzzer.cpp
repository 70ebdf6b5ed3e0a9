// The application paths and addresses of a split request, as VpnPreConnect checks them before
// anything is stored. Input: lines, "a<path>" (UTF-8) or "i<address>". What the check accepts
// must be what the policies can use safely: local rooted paths without control characters, and
// addresses in the one dotted form that inet_pton and inet_addr read alike.
#include <arpa/inet.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "split_tunnel/split_tunnel.h"
#include "text/text_conversion.h"

namespace {

bool IsSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

void Expect(bool condition) {
  if (!condition) std::abort();
}

// Only "a.b.c.d" with parts 0..255 and no leading zeros, which reads back unchanged.
bool CanonicalIpv4(const std::string& text) {
  in_addr parsed{};
  if (inet_pton(AF_INET, text.c_str(), &parsed) != 1) return false;
  char back[INET_ADDRSTRLEN] = {};
  return inet_ntop(AF_INET, &parsed, back, sizeof back) != nullptr && text == back &&
         inet_addr(text.c_str()) == parsed.s_addr;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::wstring> apps;
  std::vector<std::string> ips;
  const std::string input(reinterpret_cast<const char*>(data), size);
  std::size_t start = 0;
  while (start <= input.size()) {
    std::size_t end = input.find('\n', start);
    if (end == std::string::npos) end = input.size();
    const std::string line = input.substr(start, end - start);
    if (!line.empty() && line[0] == 'a') apps.push_back(common::text::WideFromUtf8(line.substr(1)));
    if (!line.empty() && line[0] == 'i') ips.push_back(line.substr(1));
    start = end + 1;
  }

  bool each_accepted = true;
  for (const std::wstring& app : apps) {
    const bool accepted = PLUGIN::VPN::SplitTunnel::CheckUserRequest({app}, {}) == 0;
    each_accepted &= accepted;
    if (!accepted) continue;
    for (wchar_t c : app) Expect(c >= 0x20 && c != 0x7F);
    Expect(app.size() >= 2);
    Expect(!(IsSeparator(app[0]) && IsSeparator(app[1])));
    Expect(IsSeparator(app[0]) || (app[1] == L':' && app.size() >= 3 && IsSeparator(app[2])));
  }
  for (const std::string& ip : ips) {
    const bool accepted = PLUGIN::VPN::SplitTunnel::CheckUserRequest({}, {ip}) == 0;
    each_accepted &= accepted;
    Expect(accepted == CanonicalIpv4(ip));
  }
  const int whole = PLUGIN::VPN::SplitTunnel::CheckUserRequest(apps, ips);
  Expect(whole == (each_accepted ? 0 : ERROR_INVALID_PARAMETER));
  return 0;
}
