#include "text/text_conversion.h"

#include <string>

#include <gtest/gtest.h>

namespace {

using common::text::OnInvalid;

// Unpaired surrogates are invalid in a wide string on every platform.
const std::wstring kLoneHigh{L'a', static_cast<wchar_t>(0xD800), L'b'};
const std::wstring kLoneLow{static_cast<wchar_t>(0xDC00)};

struct TextCase {
  std::string utf8;
  std::wstring wide;
};

// Valid texts convert both ways without loss.
const TextCase kValid[] = {
    {"", L""},
    {"C:\\Games\\game.exe", L"C:\\Games\\game.exe"},
    {"C:\\Spiele\\Sp\xC3\xA4t.exe", L"C:\\Spiele\\Sp\u00E4t.exe"},
    {"D:\\\xE6\xB8\xB8\xE6\x88\x8F\\\xE5\x90\xAF\xE5\x8A\xA8.exe",
     L"D:\\\u6E38\u620F\\\u542F\u52A8.exe"},
    // Outside the basic plane: a surrogate pair in UTF-16.
    {"C:\\\xF0\x9F\x8E\xAE.exe", L"C:\\\U0001F3AE.exe"},
    // An embedded NUL is part of the text, not its end.
    {std::string("a\0b", 3), std::wstring(L"a\0b", 3)},
};

TEST(TextConversion, ValidTextRoundTripsBetweenUtf8AndWide) {
  for (const TextCase& c : kValid) {
    EXPECT_EQ(common::text::WideFromUtf8(c.utf8), c.wide) << c.utf8;
    EXPECT_EQ(common::text::Utf8FromWide(c.wide), c.utf8) << c.utf8;
    EXPECT_EQ(common::text::Utf8FromWide(c.wide, OnInvalid::kFail), c.utf8) << c.utf8;
  }
}

TEST(TextConversion, InvalidWideTextIsReplacedOrRefused) {
  const struct {
    std::wstring wide;
    const char* replaced;
  } cases[] = {
      {kLoneHigh,
       "a\xEF\xBF\xBD"
       "b"},
      {kLoneLow, "\xEF\xBF\xBD"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(common::text::Utf8FromWide(c.wide), c.replaced);
    EXPECT_EQ(common::text::Utf8FromWide(c.wide, OnInvalid::kFail), "");
  }
}

TEST(TextConversion, InvalidUtf8BecomesReplacementCharacters) {
  const struct {
    std::string utf8;
    std::wstring wide;
  } cases[] = {
      {"\xFF", L"\uFFFD"},
      {"A\xFF"
       "B",
       L"A\uFFFD"
       L"B"},
      // A lead byte whose sequence the text cuts off.
      {"A\xC3", L"A\uFFFD"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(common::text::WideFromUtf8(c.utf8), c.wide) << c.utf8;
  }
}

}  // namespace
