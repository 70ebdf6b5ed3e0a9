// Steam's key-value text through the quoted-value reader: any bytes, no crash, and a value is
// never longer than the line it came from.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "game/steam_library.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  for (const char* key : {"\"name\"", "\"installdir\"", "\"path\""}) {
    std::vector<std::string> values;
    ReadQuotedValuesFromText(text, key, values);
    for (const std::string& v : values) {
      if (v.size() > text.size()) std::abort();
    }
  }
  const std::string unescaped = UnescapeBackslashes(text);
  if (unescaped.size() > text.size()) std::abort();
  for (const auto& [start, end] : FindQuotedSpans(text)) {
    if (start >= end || end >= text.size() || text[start] != '"' || text[end] != '"') std::abort();
  }
  return 0;
}
