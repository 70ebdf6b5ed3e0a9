/*
 * Converts UTF-8 to a wide string: one call measures the wide length, and a second call fills a
 * buffer of that size.
 */
#include "rpc/utf8_to_wide.h"

#include <climits>

#include "win/windows.h"

std::wstring Utf8ToWide(const std::string& text) {
  // Empty input returns empty, and so does input longer than INT_MAX, because the API takes an int
  // length.
  if (text.empty() || text.size() > static_cast<std::size_t>(INT_MAX)) return {};
  const int length = static_cast<int>(text.size());
  const int wide_length = MultiByteToWideChar(CP_UTF8, 0, text.data(), length, nullptr, 0);
  if (wide_length <= 0) return {};
  std::wstring wide(static_cast<std::size_t>(wide_length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), length, wide.data(), wide_length);
  return wide;
}
