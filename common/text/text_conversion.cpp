#include "text/text_conversion.h"

#include <climits>

#include "win/windows.h"

namespace common::text {
namespace {

// The Win32 conversions count in int; a longer text cannot be passed whole.
bool FitsInt(std::size_t size) { return size <= static_cast<std::size_t>(INT_MAX); }

}  // namespace

std::string Utf8FromWide(std::wstring_view text, OnInvalid on_invalid) {
  if (text.empty() || !FitsInt(text.size())) return {};
  const DWORD flags = on_invalid == OnInvalid::kFail ? WC_ERR_INVALID_CHARS : 0;
  const int length = static_cast<int>(text.size());
  const int size =
      WideCharToMultiByte(CP_UTF8, flags, text.data(), length, nullptr, 0, nullptr, nullptr);
  if (size <= 0) return {};
  std::string utf8(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, flags, text.data(), length, utf8.data(), size, nullptr, nullptr);
  return utf8;
}

std::wstring WideFromUtf8(std::string_view text) {
  if (text.empty() || !FitsInt(text.size())) return {};
  const int length = static_cast<int>(text.size());
  const int size = MultiByteToWideChar(CP_UTF8, 0, text.data(), length, nullptr, 0);
  if (size <= 0) return {};
  std::wstring wide(static_cast<std::size_t>(size), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), length, wide.data(), size);
  return wide;
}

}  // namespace common::text
