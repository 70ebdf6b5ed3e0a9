#pragma once

#include <string_view>

namespace vpn {

// Values end up inside the leaf engine's line-based configuration, read by a LocalSystem
// process: a control character could start a new line or section, and a "," would add fields
// to the proxy or rule line.
constexpr bool IsControlCharacter(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return byte < 0x20 || byte == 0x7F;
}

constexpr bool IsSafeLeafConfigValue(std::string_view value) {
  for (const char c : value) {
    if (IsControlCharacter(c) || c == ',') return false;
  }
  return true;
}

}  // namespace vpn
