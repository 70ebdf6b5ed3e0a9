#include "rpc/utf8_to_wide.h"

#include <gtest/gtest.h>

namespace {

TEST(Utf8ToWide, KeepsEveryCharacterOfAnApplicationPath) {
  const struct {
    const char* utf8;
    const wchar_t* wide;
  } cases[] = {
      {"", L""},
      {"C:\\Games\\game.exe", L"C:\\Games\\game.exe"},
      {"C:\\Spiele\\Sp\xC3\xA4t.exe", L"C:\\Spiele\\Sp\u00E4t.exe"},
      {"D:\\\xE6\xB8\xB8\xE6\x88\x8F\\\xE5\x90\xAF\xE5\x8A\xA8.exe",
       L"D:\\\u6E38\u620F\\\u542F\u52A8.exe"},
      // Outside the basic plane: a surrogate pair in UTF-16.
      {"C:\\\xF0\x9F\x8E\xAE.exe", L"C:\\\U0001F3AE.exe"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Utf8ToWide(c.utf8), std::wstring(c.wide)) << c.utf8;
  }
}

}  // namespace
