// MultiByteToWideChar / WideCharToMultiByte. The ANSI code pages are UTF-8 on this machine.
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "utf8.h"
#include "win/windows.h"

namespace {

bool IsAnsiPage(UINT code_page) {
  return code_page == CP_ACP || code_page == CP_OEMCP || code_page == CP_THREAD_ACP;
}

int Fail(DWORD error) {
  SetLastError(error);
  return 0;
}

// Copies a converted text out: the size query when capacity is 0, else 122 when it does not fit.
template <class Char>
int Deliver(const std::basic_string<Char>& text, Char* out, int capacity) {
  if (text.size() > static_cast<std::size_t>(INT32_MAX)) return Fail(ERROR_INVALID_PARAMETER);
  const int needed = static_cast<int>(text.size());
  if (capacity == 0) return needed;
  if (needed > capacity) {
    std::memcpy(out, text.data(), static_cast<std::size_t>(capacity) * sizeof(Char));
    return Fail(ERROR_INSUFFICIENT_BUFFER);
  }
  std::memcpy(out, text.data(), static_cast<std::size_t>(needed) * sizeof(Char));
  return needed;
}

}  // namespace

WINSIM_API int WINAPI MultiByteToWideChar(UINT CodePage, DWORD dwFlags, LPCCH lpMultiByteStr,
                                          int cbMultiByte, LPWSTR lpWideCharStr, int cchWideChar) {
  if (CodePage != CP_UTF8 && !IsAnsiPage(CodePage)) return Fail(ERROR_INVALID_PARAMETER);
  const DWORD allowed =
      CodePage == CP_UTF8 ? MB_ERR_INVALID_CHARS : (MB_ERR_INVALID_CHARS | MB_PRECOMPOSED);
  if ((dwFlags & ~allowed) != 0) return Fail(ERROR_INVALID_FLAGS);
  if (lpMultiByteStr == nullptr || cbMultiByte == 0 || cbMultiByte < -1 || cchWideChar < 0 ||
      (cchWideChar > 0 && lpWideCharStr == nullptr)) {
    return Fail(ERROR_INVALID_PARAMETER);
  }
  // -1: up to and including the terminator, which is converted like any other character.
  const std::size_t length =
      cbMultiByte == -1 ? std::strlen(lpMultiByteStr) + 1 : static_cast<std::size_t>(cbMultiByte);
  const winsim::text::Decoded decoded =
      winsim::text::DecodeUtf8(std::string_view(lpMultiByteStr, length));
  if (decoded.had_invalid && (dwFlags & MB_ERR_INVALID_CHARS) != 0) {
    return Fail(ERROR_NO_UNICODE_TRANSLATION);
  }
  return Deliver(decoded.text, lpWideCharStr, cchWideChar);
}

WINSIM_API int WINAPI WideCharToMultiByte(UINT CodePage, DWORD dwFlags, LPCWCH lpWideCharStr,
                                          int cchWideChar, LPSTR lpMultiByteStr, int cbMultiByte,
                                          LPCCH lpDefaultChar, LPBOOL lpUsedDefaultChar) {
  if (CodePage != CP_UTF8 && !IsAnsiPage(CodePage)) return Fail(ERROR_INVALID_PARAMETER);
  if ((dwFlags & ~static_cast<DWORD>(WC_ERR_INVALID_CHARS)) != 0) return Fail(ERROR_INVALID_FLAGS);
  // As documented for CP_UTF8, the default-character arguments must be null.
  if (CodePage == CP_UTF8 && (lpDefaultChar != nullptr || lpUsedDefaultChar != nullptr)) {
    return Fail(ERROR_INVALID_PARAMETER);
  }
  if (lpWideCharStr == nullptr || cchWideChar == 0 || cchWideChar < -1 || cbMultiByte < 0 ||
      (cbMultiByte > 0 && lpMultiByteStr == nullptr)) {
    return Fail(ERROR_INVALID_PARAMETER);
  }
  const std::size_t length =
      cchWideChar == -1 ? std::wcslen(lpWideCharStr) + 1 : static_cast<std::size_t>(cchWideChar);
  const std::string_view replacement = lpDefaultChar != nullptr ? std::string_view(lpDefaultChar, 1)
                                                                : std::string_view("\xEF\xBF\xBD");
  const winsim::text::Encoded encoded =
      winsim::text::EncodeUtf8(std::wstring_view(lpWideCharStr, length), replacement);
  if (encoded.had_invalid && (dwFlags & WC_ERR_INVALID_CHARS) != 0) {
    return Fail(ERROR_NO_UNICODE_TRANSLATION);
  }
  if (lpUsedDefaultChar != nullptr) *lpUsedDefaultChar = encoded.had_invalid ? TRUE : FALSE;
  return Deliver(encoded.text, lpMultiByteStr, cbMultiByte);
}
