// MultiByteToWideChar / WideCharToMultiByte: CP_UTF8 and the ANSI code page, 1252. Nothing on
// the machine needs the OEM page, so it is refused like any other page it does not have.
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "ansi_code_page.h"
#include "utf8.h"
#include "win/windows.h"

namespace {

bool IsAnsiPage(UINT code_page) {
  return code_page == CP_ACP || code_page == CP_THREAD_ACP ||
         code_page == winsim::text::kAnsiCodePage;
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
  const std::string_view in(lpMultiByteStr, length);
  // Every byte of 1252 has a character, so only UTF-8 input can be invalid.
  if (CodePage != CP_UTF8) return Deliver(winsim::text::WideFromAnsi(in), lpWideCharStr, cchWideChar);
  const winsim::text::Decoded decoded = winsim::text::DecodeUtf8(in);
  if (decoded.had_invalid && (dwFlags & MB_ERR_INVALID_CHARS) != 0) {
    return Fail(ERROR_NO_UNICODE_TRANSLATION);
  }
  return Deliver(decoded.text, lpWideCharStr, cchWideChar);
}

WINSIM_API int WINAPI WideCharToMultiByte(UINT CodePage, DWORD dwFlags, LPCWCH lpWideCharStr,
                                          int cchWideChar, LPSTR lpMultiByteStr, int cbMultiByte,
                                          LPCCH lpDefaultChar, LPBOOL lpUsedDefaultChar) {
  if (CodePage != CP_UTF8 && !IsAnsiPage(CodePage)) return Fail(ERROR_INVALID_PARAMETER);
  // As documented: WC_ERR_INVALID_CHARS only for UTF-8, which takes no other flag.
  const DWORD allowed = CodePage == CP_UTF8 ? WC_ERR_INVALID_CHARS : WC_NO_BEST_FIT_CHARS;
  if ((dwFlags & ~allowed) != 0) return Fail(ERROR_INVALID_FLAGS);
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
  const std::wstring_view in(lpWideCharStr, length);
  if (CodePage != CP_UTF8) {
    const winsim::text::AnsiEncoded encoded =
        winsim::text::EncodeAnsi(in, lpDefaultChar != nullptr ? *lpDefaultChar : '?',
                                 (dwFlags & WC_NO_BEST_FIT_CHARS) == 0);
    if (lpUsedDefaultChar != nullptr) *lpUsedDefaultChar = encoded.used_default ? TRUE : FALSE;
    return Deliver(encoded.text, lpMultiByteStr, cbMultiByte);
  }
  const winsim::text::Encoded encoded = winsim::text::EncodeUtf8(in);
  if (encoded.had_invalid && (dwFlags & WC_ERR_INVALID_CHARS) != 0) {
    return Fail(ERROR_NO_UNICODE_TRANSLATION);
  }
  return Deliver(encoded.text, lpMultiByteStr, cbMultiByte);
}
