#include "text_conversion.h"

#include "win/windows.h"

namespace xel_windows_traymgr {

std::wstring Utf16FromUtf8(const std::string& utf8) {
  if (utf8.empty()) return {};
  const int length = MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), -1, nullptr, 0);
  if (length <= 1) return {};
  std::wstring out(static_cast<std::size_t>(length), L'\0');
  if (MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), -1, out.data(), length) == 0) return {};
  out.resize(static_cast<std::size_t>(length - 1));
  return out;
}

std::string Utf8FromUtf16(const std::wstring& utf16) {
  if (utf16.empty()) return {};
  const int length =
      WideCharToMultiByte(CP_UTF8, 0, utf16.c_str(), -1, nullptr, 0, nullptr, nullptr);
  if (length <= 1) return {};
  std::string out(static_cast<std::size_t>(length), '\0');
  if (WideCharToMultiByte(CP_UTF8, 0, utf16.c_str(), -1, out.data(), length, nullptr, nullptr) ==
      0) {
    return {};
  }
  out.resize(static_cast<std::size_t>(length - 1));
  return out;
}

}  // namespace xel_windows_traymgr
