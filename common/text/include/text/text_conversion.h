// Text between the wide strings of the Win32 API (UTF-16 on Windows) and UTF-8, through the
// UTF-8 code page, so that no conversion depends on the process's locale or the ANSI code page.
#pragma once

#include <string>
#include <string_view>

namespace common::text {

// What a conversion does with text that is not valid in its source encoding.
enum class OnInvalid {
  kReplace,  // each invalid unit becomes U+FFFD
  kFail,     // the whole result is empty
};

// UTF-8 of a wide text. Empty for empty input, for a text too long for the Win32 API, and for
// invalid input under OnInvalid::kFail.
std::string Utf8FromWide(std::wstring_view text, OnInvalid on_invalid = OnInvalid::kReplace);

// Wide text of UTF-8; invalid bytes become U+FFFD. Empty for empty or over-long input.
std::wstring WideFromUtf8(std::string_view text);

}  // namespace common::text
