// Text between the wide strings of the Win32 API (UTF-16 on Windows), UTF-8 and
// std::filesystem::path. Every conversion goes through UTF-8 so that none depends on the
// process's locale or code page.
#pragma once

#include <filesystem>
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

// Between wide text and std::filesystem::path, through UTF-8; an unpaired surrogate becomes
// U+FFFD. For composing text only: machine files are named by Windows paths in std::wstring and
// reached through the Win32 file API (service/core/files), never through std::filesystem.
std::filesystem::path PathFromWide(std::wstring_view text);
std::wstring WideFromPath(const std::filesystem::path& path);
// UTF-8 text of the path, for logs and narrow (char) interfaces.
std::string Utf8FromPath(const std::filesystem::path& path);

}  // namespace common::text
