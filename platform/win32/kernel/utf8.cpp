#include "utf8.h"

#include <cstdint>

namespace winsim::text {
namespace {

constexpr wchar_t kReplacement = 0xFFFD;

struct LeadRule {
  int trailing;        // continuation bytes that follow
  unsigned char low;   // allowed range of the first continuation byte; it rules out
  unsigned char high;  // overlong forms, surrogates and values past U+10FFFF
};

// Rules per lead byte; trailing < 0 marks a byte that can never start a character.
LeadRule RuleFor(unsigned char lead) {
  if (lead >= 0xC2 && lead <= 0xDF) return {1, 0x80, 0xBF};
  if (lead == 0xE0) return {2, 0xA0, 0xBF};
  if (lead == 0xED) return {2, 0x80, 0x9F};
  if (lead >= 0xE1 && lead <= 0xEF) return {2, 0x80, 0xBF};
  if (lead == 0xF0) return {3, 0x90, 0xBF};
  if (lead >= 0xF1 && lead <= 0xF3) return {3, 0x80, 0xBF};
  if (lead == 0xF4) return {3, 0x80, 0x8F};
  return {-1, 0, 0};
}

}  // namespace

Decoded DecodeUtf8(std::string_view in) {
  Decoded out;
  out.text.reserve(in.size());
  std::size_t i = 0;
  while (i < in.size()) {
    const auto lead = static_cast<unsigned char>(in[i]);
    if (lead < 0x80) {
      out.text.push_back(static_cast<wchar_t>(lead));
      ++i;
      continue;
    }
    const LeadRule rule = RuleFor(lead);
    if (rule.trailing < 0) {
      out.text.push_back(kReplacement);
      out.had_invalid = true;
      ++i;
      continue;
    }
    std::uint32_t cp = lead & (0x3F >> rule.trailing);
    std::size_t used = 1;
    bool complete = true;
    for (int k = 0; k < rule.trailing; ++k, ++used) {
      if (i + used >= in.size()) {
        complete = false;
        break;
      }
      const auto b = static_cast<unsigned char>(in[i + used]);
      const unsigned char low = k == 0 ? rule.low : 0x80;
      const unsigned char high = k == 0 ? rule.high : 0xBF;
      if (b < low || b > high) {
        complete = false;
        break;
      }
      cp = (cp << 6) | (b & 0x3F);
    }
    if (complete) {
      out.text.push_back(static_cast<wchar_t>(cp));
    } else {
      out.text.push_back(kReplacement);
      out.had_invalid = true;
    }
    i += used;
  }
  return out;
}

Encoded EncodeUtf8(std::wstring_view in, std::string_view replacement) {
  Encoded out;
  out.text.reserve(in.size());
  for (const wchar_t unit : in) {
    const auto cp = static_cast<std::uint32_t>(unit);
    if (cp < 0x80) {
      out.text.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
      out.text.push_back(static_cast<char>(0xC0 | (cp >> 6)));
      out.text.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000 && (cp < 0xD800 || cp > 0xDFFF)) {
      out.text.push_back(static_cast<char>(0xE0 | (cp >> 12)));
      out.text.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.text.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp >= 0x10000 && cp <= 0x10FFFF) {
      out.text.push_back(static_cast<char>(0xF0 | (cp >> 18)));
      out.text.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
      out.text.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.text.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
      out.text.append(replacement);
      out.had_invalid = true;
    }
  }
  return out;
}

}  // namespace winsim::text
