/*
 * Converts text between wide strings and UTF-8 through the kernel's conversion helpers, and byte
 * strings to and from lowercase hex.
 */
#include "text.h"

#include <cstdio>

#include "kernel/utf8.h"

namespace winsim::wfp {

std::string Utf8(std::wstring_view text) { return text::Utf8FromWide(text); }

std::wstring Wide(std::string_view s) { return text::WideFromUtf8(s); }

std::string Hex(const Bytes& bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (std::uint8_t b : bytes) {
    out += kDigits[b >> 4];
    out += kDigits[b & 0xF];
  }
  return out;
}

// Reads characters in pairs. Any character outside 0-9, a-f and A-F counts as 0, and an odd last
// character is dropped, so "aBz" gives the one byte 0xab.
Bytes FromHex(const std::string& text) {
  auto nibble = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return 0;
  };
  Bytes out;
  for (std::size_t i = 0; i + 1 < text.size(); i += 2) {
    out.push_back(static_cast<std::uint8_t>(nibble(text[i]) << 4 | nibble(text[i + 1])));
  }
  return out;
}

}  // namespace winsim::wfp
