/*
 * Runs a table of inputs through LogSafe, covering escaped controls and text that must pass
 * through unchanged.
 */
#include "text/log_text.h"

#include <string>

#include <gtest/gtest.h>

namespace {

using common::text::LogSafe;

TEST(LogSafe, ControlCharactersBecomeEscapesAndTheRestStays) {
  struct Case {
    std::string in;
    std::string out;
  };
  const Case cases[] = {
      {"user-42", "user-42"},
      {"", ""},
      {"a\r\nb", "a\\r\\nb"},
      {"a\nb", "a\\nb"},
      {"tab\there", "tab\\there"},
      {std::string("nul\0x", 5), "nul\\x00x"},
      {"bell\x07 esc\x1b del\x7f", "bell\\x07 esc\\x1B del\\x7F"},
      {"next line \xC2\x85 end", "next line \\u0085 end"},
      {"C:\\Games\\Orvan\xC3\xA9.exe", "C:\\Games\\Orvan\xC3\xA9.exe"},  // a path stays readable
      {"\xC2\xA0nbsp \xE2\x80\xA8", "\xC2\xA0nbsp \xE2\x80\xA8"},
      {"cut \xC2", "cut \xC2"},
  };
  // The input is streamed after a failed check, so the report shows which case failed.
  for (const Case& c : cases) EXPECT_EQ(LogSafe(c.in), c.out) << c.in;
}

}  // namespace
