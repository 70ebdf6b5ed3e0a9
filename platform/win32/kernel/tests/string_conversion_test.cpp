#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "win/windows.h"

namespace {

constexpr wchar_t kFFFD = 0xFFFD;

struct ToWideCase {
  const char* label;
  std::string input;
  std::wstring lenient;  // result without MB_ERR_INVALID_CHARS
  bool valid;            // with MB_ERR_INVALID_CHARS: converts, or fails with 1113
};

std::wstring ToWide(const std::string& in, DWORD flags, DWORD* error) {
  SetLastError(ERROR_SUCCESS);
  const int size =
      MultiByteToWideChar(CP_UTF8, flags, in.data(), static_cast<int>(in.size()), nullptr, 0);
  *error = GetLastError();
  if (size == 0) return L"<failed>";
  std::wstring out(static_cast<std::size_t>(size), L'\0');
  EXPECT_EQ(
      MultiByteToWideChar(CP_UTF8, flags, in.data(), static_cast<int>(in.size()), out.data(), size),
      size);
  return out;
}

}  // namespace

TEST(MultiByteToWideChar, DecodesUtf8AndReplacesIllFormedInput) {
  const ToWideCase cases[] = {
      {"ascii", "VpnService", L"VpnService", true},
      {"two bytes", "\xC3\xA9t\xC3\xA9", L"\u00e9t\u00e9", true},
      {"three bytes", "\xE4\xB8\xAD", L"\u4e2d", true},
      {"non-BMP is one unit", "\xF0\x9F\x98\x80!", std::wstring{wchar_t(0x1F600), L'!'}, true},
      {"largest code point", "\xF4\x8F\xBF\xBF", std::wstring{wchar_t(0x10FFFF)}, true},
      {"embedded NUL counts", std::string("a\0b", 3), std::wstring(L"a\0b", 3), true},
      {"stray continuation", "a\x80z", std::wstring{L'a', kFFFD, L'z'}, false},
      {"overlong slash", "\xC0\xAF", std::wstring{kFFFD, kFFFD}, false},
      {"encoded surrogate", "\xED\xA0\x80", std::wstring{kFFFD, kFFFD, kFFFD}, false},
      {"past U+10FFFF", "\xF4\x90\x80\x80", std::wstring(4, kFFFD), false},
      {"cut sequence is one FFFD", "\xE4\xB8z", std::wstring{kFFFD, L'z'}, false},
      {"cut at the end", "ok\xF0\x9F\x98", std::wstring{L'o', L'k', kFFFD}, false},
      {"GBK bytes", "\xA3\xBA", std::wstring{kFFFD, kFFFD}, false},
  };
  for (const ToWideCase& c : cases) {
    DWORD error = 0;
    EXPECT_EQ(ToWide(c.input, 0, &error), c.lenient) << c.label;
    EXPECT_EQ(error, static_cast<DWORD>(ERROR_SUCCESS)) << c.label;
    const std::wstring strict = ToWide(c.input, MB_ERR_INVALID_CHARS, &error);
    if (c.valid) {
      EXPECT_EQ(strict, c.lenient) << c.label;
    } else {
      EXPECT_EQ(error, static_cast<DWORD>(ERROR_NO_UNICODE_TRANSLATION)) << c.label;
    }
  }
}

TEST(MultiByteToWideChar, MinusOneCountsTheTerminator) {
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "\xC3\xA9t\xC3\xA9", -1, nullptr, 0), 4);
  wchar_t out[8];
  std::fill(std::begin(out), std::end(out), L'#');
  EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "\xE9t\xE9", -1, out, 8), 4);
  EXPECT_EQ(std::wstring(out), L"\u00e9t\u00e9");
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "", -1, out, 8), 1);
  EXPECT_EQ(out[0], L'\0');
}

TEST(MultiByteToWideChar, ArgumentErrors) {
  wchar_t out[4];
  struct Case {
    const char* label;
    UINT page;
    DWORD flags;
    const char* in;
    int in_len;
    wchar_t* dst;
    int dst_len;
    DWORD error;
  };
  const Case cases[] = {
      {"buffer too small", CP_UTF8, 0, "hello", 5, out, 4, ERROR_INSUFFICIENT_BUFFER},
      {"terminator does not fit", CP_UTF8, 0, "abcd", -1, out, 4, ERROR_INSUFFICIENT_BUFFER},
      {"zero input length", CP_UTF8, 0, "a", 0, out, 4, ERROR_INVALID_PARAMETER},
      {"null input", CP_UTF8, 0, nullptr, 1, out, 4, ERROR_INVALID_PARAMETER},
      {"null output with a size", CP_UTF8, 0, "a", 1, nullptr, 4, ERROR_INVALID_PARAMETER},
      {"negative output size", CP_UTF8, 0, "a", 1, out, -1, ERROR_INVALID_PARAMETER},
      {"length below -1", CP_UTF8, 0, "a", -2, out, 4, ERROR_INVALID_PARAMETER},
      {"unknown code page", 437, 0, "a", 1, out, 4, ERROR_INVALID_PARAMETER},
      {"flag not allowed for UTF-8", CP_UTF8, MB_PRECOMPOSED, "a", 1, out, 4, ERROR_INVALID_FLAGS},
  };
  for (const Case& c : cases) {
    SetLastError(ERROR_SUCCESS);
    EXPECT_EQ(MultiByteToWideChar(c.page, c.flags, c.in, c.in_len, c.dst, c.dst_len), 0) << c.label;
    EXPECT_EQ(GetLastError(), c.error) << c.label;
  }
}

TEST(WideCharToMultiByte, EncodesUtf8AndReplacesNonCharacters) {
  struct Case {
    const char* label;
    std::wstring input;
    std::string lenient;
    bool valid;
  };
  const Case cases[] = {
      {"ascii", L"Log", "Log", true},
      {"two and three bytes", L"\u00e9\u4e2d", "\xC3\xA9\xE4\xB8\xAD", true},
      {"non-BMP", std::wstring{wchar_t(0x1F600)}, "\xF0\x9F\x98\x80", true},
      {"lone surrogate", std::wstring{L'a', wchar_t(0xD800), L'b'},
       "a\xEF\xBF\xBD"
       "b",
       false},
      {"past U+10FFFF", std::wstring{wchar_t(0x110000)}, "\xEF\xBF\xBD", false},
      {"negative unit", std::wstring{wchar_t(-1)}, "\xEF\xBF\xBD", false},
  };
  for (const Case& c : cases) {
    const int in_len = static_cast<int>(c.input.size());
    SetLastError(ERROR_SUCCESS);
    const int size =
        WideCharToMultiByte(CP_UTF8, 0, c.input.data(), in_len, nullptr, 0, nullptr, nullptr);
    ASSERT_EQ(size, static_cast<int>(c.lenient.size())) << c.label;
    std::string out(static_cast<std::size_t>(size), '\0');
    EXPECT_EQ(
        WideCharToMultiByte(CP_UTF8, 0, c.input.data(), in_len, out.data(), size, nullptr, nullptr),
        size)
        << c.label;
    EXPECT_EQ(out, c.lenient) << c.label;

    SetLastError(ERROR_SUCCESS);
    const int strict = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, c.input.data(), in_len,
                                           nullptr, 0, nullptr, nullptr);
    EXPECT_EQ(strict, c.valid ? size : 0) << c.label;
    EXPECT_EQ(GetLastError(), c.valid ? static_cast<DWORD>(ERROR_SUCCESS)
                                      : static_cast<DWORD>(ERROR_NO_UNICODE_TRANSLATION))
        << c.label;
  }
}

TEST(WideCharToMultiByte, SizesBuffersAndArguments) {
  EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, L"\u00e9", -1, nullptr, 0, nullptr, nullptr), 3);
  char out[4] = {'#', '#', '#', '#'};
  SetLastError(ERROR_SUCCESS);
  EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, L"\u4e2d", -1, out, 3, nullptr, nullptr), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, L"\u4e2d", -1, out, 4, nullptr, nullptr), 4);
  EXPECT_STREQ(out, "\xE4\xB8\xAD");

  BOOL used = FALSE;
  SetLastError(ERROR_SUCCESS);
  EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, L"a", 1, out, 4, nullptr, &used), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  SetLastError(ERROR_SUCCESS);
  EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, L"a", 0, out, 4, nullptr, nullptr), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  SetLastError(ERROR_SUCCESS);
  EXPECT_EQ(WideCharToMultiByte(CP_UTF8, MB_PRECOMPOSED, L"a", 1, out, 4, nullptr, nullptr), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_FLAGS));

  // The ANSI page reports and uses the default character.
  const wchar_t bad[] = {L'x', wchar_t(0xDC00), 0};
  EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, bad, -1, out, 4, "?", &used), 3);
  EXPECT_STREQ(out, "x?");
  EXPECT_TRUE(used);
}

TEST(StringConversion, RoundTripKeepsEveryCodePoint) {
  std::wstring all;
  for (std::uint32_t cp = 1; cp <= 0x10FFFF; cp += (cp < 0x800 ? 1 : 97)) {
    if (cp >= 0xD800 && cp <= 0xDFFF) continue;
    all.push_back(static_cast<wchar_t>(cp));
  }
  const int bytes = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, all.data(),
                                        static_cast<int>(all.size()), nullptr, 0, nullptr, nullptr);
  ASSERT_GT(bytes, 0);
  std::string utf8(static_cast<std::size_t>(bytes), '\0');
  WideCharToMultiByte(CP_UTF8, 0, all.data(), static_cast<int>(all.size()), utf8.data(), bytes,
                      nullptr, nullptr);
  std::wstring back(all.size(), L'\0');
  ASSERT_EQ(MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), bytes, back.data(),
                                static_cast<int>(back.size())),
            static_cast<int>(all.size()));
  EXPECT_EQ(back, all);
}
