/*
 * Copies log text byte by byte, rewriting control bytes and the two-byte UTF-8 forms of C1
 * controls as escapes and keeping every other byte unchanged.
 */
#include "text/log_text.h"

#include <cstdio>

namespace common::text {

namespace {

// "%0*X" zero-pads to `digits` uppercase hex digits: 0x1B with 2 digits gives "1B", and 0x85 with
// 4 gives "0085".
void AppendHex(std::string& out, const char* prefix, unsigned value, int digits) {
  char buffer[8];
  std::snprintf(buffer, sizeof buffer, "%0*X", digits, value);
  out += prefix;
  out += buffer;
}

}  // namespace

std::string LogSafe(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte == '\r') {
      out += "\\r";
    } else if (byte == '\n') {
      out += "\\n";
    } else if (byte == '\t') {
      out += "\\t";
    } else if (byte < 0x20 || byte == 0x7F) {
      AppendHex(out, "\\x", byte, 2);
    } else if (byte == 0xC2 && i + 1 < text.size() &&
               static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
               static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
      // UTF-8 of U+0080..U+009F.
      AppendHex(out, "\\u", static_cast<unsigned char>(text[++i]), 4);
    } else {
      // A 0xC2 byte at the end of the text, or one followed by a byte outside 0x80..0x9F, also
      // lands here and is copied unchanged.
      out += static_cast<char>(byte);
    }
  }
  return out;
}

}  // namespace common::text
