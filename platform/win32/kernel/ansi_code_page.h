// The machine's ANSI code page (CP_ACP, CP_THREAD_ACP and the A functions): Windows-1252, as on
// a Western European installation. UTF-8 is only ever CP_UTF8.
#pragma once

#include <string>
#include <string_view>

namespace winsim::text {

inline constexpr unsigned kAnsiCodePage = 1252;

// Every byte has a character: the five bytes 1252 leaves undefined become the C1 controls of the
// same value, as Windows decodes them.
std::wstring WideFromAnsi(std::string_view in);

struct AnsiEncoded {
  std::string text;
  bool used_default = false;
};
// Characters outside 1252 take Windows' best fit where it has one (a Latin letter with a
// diacritic becomes its base letter, a full-width ASCII form its ASCII one) unless `best_fit`
// is off, else `default_char`. A code point beyond U+FFFF is two UTF-16 units on Windows and so
// becomes two default characters.
AnsiEncoded EncodeAnsi(std::wstring_view in, char default_char = '?', bool best_fit = true);

inline std::string AnsiFromWide(std::wstring_view in) { return EncodeAnsi(in).text; }

// Between the ANSI text of an A function and the UTF-8 the machine keeps internally.
std::string Utf8FromAnsi(std::string_view in);
std::string AnsiFromUtf8(std::string_view in);

}  // namespace winsim::text
