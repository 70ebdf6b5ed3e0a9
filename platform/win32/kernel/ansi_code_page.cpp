/*
 * Converts between code page 1252 bytes and wide text. Decoding maps every byte to one wide unit,
 * through the table for 0x80–0x9F and unchanged otherwise. Encoding first looks for an exact byte,
 * then, if asked, a best-fit byte; failing both it writes the default character and sets
 * used_default. The UTF-8 forms chain these with the wide conversions from utf8.h.
 */
#include "ansi_code_page.h"

#include <array>
#include <cstdint>

#include "utf8.h"

namespace winsim::text {
namespace {

// Bytes 0x80-0x9F of 1252; 0x81, 0x8D, 0x8F, 0x90 and 0x9D are undefined and map to themselves.
constexpr std::array<char16_t, 32> kHighControls = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

// Best fits for U+0100-U+017F (Latin Extended-A): the base letter, '-' where Windows has none
// or where the character is in 1252 itself. Đ/đ fit to Ð/d as Windows maps them.
constexpr std::string_view kLatinExtendedA =
    "AaAaAaCcCcCcCcDd"
    "\xD0" "dEeEeEeEeEeGgGg"
    "GgGgHhHhIiIiIiIi"
    "Ii--JjKk-LlLlLlL"
    "lLlNnNnNn---OoOo"
    "Oo--RrRrRrSsSsSs"
    "--TtTtTtUuUuUuUu"
    "UuUuWwYy-ZzZz---";
// One entry per code point U+0100–U+017F, so indexing with cp - 0x100 stays in range.
static_assert(kLatinExtendedA.size() == 0x80);

// Code points below 0x80 and from 0xA0 to 0xFF are their own byte. The rest are searched in the
// 32-entry table, whose position plus 0x80 gives the byte.
bool InAnsiPage(std::uint32_t cp, char* byte) {
  if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) {
    *byte = static_cast<char>(cp);
    return true;
  }
  for (std::size_t i = 0; i < kHighControls.size(); ++i) {
    if (kHighControls[i] == cp) {
      *byte = static_cast<char>(0x80 + i);
      return true;
    }
  }
  return false;
}

bool BestFit(std::uint32_t cp, char* byte) {
  if (cp >= 0x100 && cp <= 0x17F) {
    const char fit = kLatinExtendedA[cp - 0x100];
    // A '-' entry means no fit, so '-' itself can never come out of this table.
    if (fit == '-') return false;
    *byte = fit;
    return true;
  }
  if (cp >= 0xFF01 && cp <= 0xFF5E) {  // full-width ASCII
    *byte = static_cast<char>(cp - 0xFF01 + 0x21);
    return true;
  }
  return false;
}

}  // namespace

std::wstring WideFromAnsi(std::string_view in) {
  std::wstring out;
  out.reserve(in.size());
  for (const char c : in) {
    const auto byte = static_cast<unsigned char>(c);
    // Each byte yields exactly one unit, so the reserve is exact and decoding never fails.
    out.push_back(byte >= 0x80 && byte < 0xA0 ? static_cast<wchar_t>(kHighControls[byte - 0x80])
                                              : static_cast<wchar_t>(byte));
  }
  return out;
}

AnsiEncoded EncodeAnsi(std::wstring_view in, char default_char, bool best_fit) {
  AnsiEncoded out;
  out.text.reserve(in.size());
  for (const wchar_t unit : in) {
    const auto cp = static_cast<std::uint32_t>(unit);
    char byte = 0;
    // A best fit is tried only after the exact lookup fails, so an exact byte always wins.
    if (InAnsiPage(cp, &byte) || (best_fit && BestFit(cp, &byte))) {
      out.text.push_back(byte);
      continue;
    }
    out.used_default = true;
    out.text.push_back(default_char);
    // A code point above U+FFFF, which a 32-bit wchar_t can hold, gets the default character a
    // second time, once per UTF-16 unit it takes.
    if (cp > 0xFFFF && cp <= 0x10FFFF) out.text.push_back(default_char);
  }
  return out;
}

std::string Utf8FromAnsi(std::string_view in) { return Utf8FromWide(WideFromAnsi(in)); }

std::string AnsiFromUtf8(std::string_view in) { return AnsiFromWide(WideFromUtf8(in)); }

}  // namespace winsim::text
