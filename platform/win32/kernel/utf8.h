// UTF-8 <-> wide text for the simulated machine, where wchar_t holds one code point.
#pragma once

#include <string>
#include <string_view>

namespace winsim::text {

static_assert(sizeof(wchar_t) == 4, "the simulated machine keeps one code point per wchar_t");

struct Decoded {
  std::wstring text;
  bool had_invalid = false;
};
// Ill-formed input (overlong forms, surrogates, values past U+10FFFF, cut sequences) becomes
// one U+FFFD per maximal ill-formed subpart, as Unicode recommends.
Decoded DecodeUtf8(std::string_view in);

struct Encoded {
  std::string text;
  bool had_invalid = false;
};
// Units that are no code point (surrogates, values past U+10FFFF) become `replacement`.
Encoded EncodeUtf8(std::wstring_view in, std::string_view replacement = "\xEF\xBF\xBD");

inline std::wstring WideFromUtf8(std::string_view in) { return DecodeUtf8(in).text; }
inline std::string Utf8FromWide(std::wstring_view in) { return EncodeUtf8(in).text; }

}  // namespace winsim::text
