#include "wireguard/script_hooks.h"

#include <array>
#include <string>

namespace Tamrel::vpn::wireguard {
namespace {

bool IsLineEnd(char c) { return c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// The key's ASCII letters, lower-cased: whatever a parser trims or skips, it cannot make a hook
// out of a key whose letters do not spell one.
bool IsHookKey(std::string_view key) {
  static constexpr std::array<std::string_view, 4> kHooks = {"preup", "postup", "predown",
                                                             "postdown"};
  std::string letters;
  for (char c : key) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c >= 'a' && c <= 'z') {
      letters += c;
      if (letters.size() > 8) return false;
    }
  }
  for (std::string_view hook : kHooks) {
    if (letters == hook) return true;
  }
  return false;
}

}  // namespace

bool HoldsScriptHooks(std::string_view text) {
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = start;
    while (end < text.size() && !IsLineEnd(text[end])) ++end;
    std::string_view line = text.substr(start, end - start);
    line = line.substr(0, line.find('#'));
    if (IsHookKey(line.substr(0, line.find('=')))) return true;
    start = end + 1;
  }
  return false;
}

}  // namespace Tamrel::vpn::wireguard
