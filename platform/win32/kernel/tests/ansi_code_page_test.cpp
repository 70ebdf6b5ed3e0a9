// The ANSI code page is 1252, not UTF-8: the conversions and the A functions that use it.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "win/registry.h"
#include "win/shellapi.h"
#include "win/windows.h"
#include "winsim/debug_output.h"
#include "winsim/registry.h"
#include "winsim/shell_log.h"
#include "winsim/testing/fresh_machine.h"

namespace {

// Result of one ToAnsi call: the bytes produced, whether the default character was used, the
// second call's return value, and the size query's last error. When the query fails, text stays
// empty and result stays 0.
struct Encoded {
  std::string text;
  BOOL used_default = FALSE;
  int result = 0;
  DWORD error = ERROR_SUCCESS;
};

// Converts with two calls. The first is a size query with a null buffer and capacity 0, which
// returns the byte count. The second converts into a string of exactly that size. in.size() is
// passed as the length, so no terminator is counted; an empty input would mean length 0, which
// WideCharToMultiByte refuses.
Encoded ToAnsi(UINT page, DWORD flags, const std::wstring& in, const char* default_char = nullptr) {
  Encoded out;
  const int length = static_cast<int>(in.size());
  // Cleared first so the recorded error can only come from this size query.
  SetLastError(ERROR_SUCCESS);
  const int size = WideCharToMultiByte(page, flags, in.data(), length, nullptr, 0, default_char,
                                       &out.used_default);
  out.error = GetLastError();
  if (size <= 0) return out;
  out.text.assign(static_cast<std::size_t>(size), '\0');
  out.result = WideCharToMultiByte(page, flags, in.data(), length, out.text.data(), size,
                                   default_char, &out.used_default);
  return out;
}

// Decodes with flags 0. A failed size query returns "<failed>", so a refused page shows up as a
// mismatched string in the test output.
std::wstring FromAnsi(UINT page, const std::string& in) {
  const int length = static_cast<int>(in.size());
  const int size = MultiByteToWideChar(page, 0, in.data(), length, nullptr, 0);
  if (size <= 0) return L"<failed>";
  std::wstring out(static_cast<std::size_t>(size), L'\0');
  // The second call must write exactly as many characters as the size query promised.
  EXPECT_EQ(MultiByteToWideChar(page, 0, in.data(), length, out.data(), size), size);
  return out;
}

// The same two-call pattern for UTF-8. Both default-character arguments are null because CP_UTF8
// refuses any others.
std::string Utf8(const std::wstring& in) {
  const int length = static_cast<int>(in.size());
  const int size = WideCharToMultiByte(CP_UTF8, 0, in.data(), length, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, in.data(), length, out.data(), size, nullptr, nullptr);
  return out;
}

}  // namespace

// Each byte is decoded alone through the three names of the ANSI page (CP_ACP, CP_THREAD_ACP and
// 1252), and all three must match the table.
TEST(AnsiCodePage, DecodesBytesAsWindows1252) {
  struct Case {
    unsigned char byte;
    wchar_t expected;
  };
  const Case cases[] = {
      {0x41, L'A'},     {0x80, 0x20AC}, {0x82, 0x201A}, {0x8A, 0x0160}, {0x8C, 0x0152},
      {0x96, 0x2013},   {0x99, 0x2122}, {0x9F, 0x0178}, {0xA0, 0x00A0}, {0xC9, 0x00C9},
      {0xDC, 0x00DC},   {0xFF, 0x00FF},
      // Undefined in 1252: Windows gives the C1 control of the same value.
      {0x81, 0x0081},   {0x8D, 0x008D}, {0x8F, 0x008F}, {0x90, 0x0090}, {0x9D, 0x009D},
  };
  for (const Case& c : cases) {
    const std::string in(1, static_cast<char>(c.byte));
    // The byte is streamed as an int, so a failure names its value rather than printing a raw
    // char.
    EXPECT_EQ(FromAnsi(CP_ACP, in), std::wstring(1, c.expected)) << int(c.byte);
    EXPECT_EQ(FromAnsi(CP_THREAD_ACP, in), std::wstring(1, c.expected)) << int(c.byte);
    EXPECT_EQ(FromAnsi(1252, in), std::wstring(1, c.expected)) << int(c.byte);
  }
  // UTF-8 bytes are two 1252 characters each, not one.
  EXPECT_EQ(FromAnsi(CP_ACP, "\xC3\xBC"), L"\u00C3\u00BC");
}

// Bytes 1 to 255 are decoded and encoded back with best fit off. Any byte whose character could
// not be encoded back would come out as "?" and set used_default, so both checks together show
// each byte survives the round trip.
TEST(AnsiCodePage, EveryByteRoundTripsWithoutTheDefaultCharacter) {
  std::string all;
  for (int b = 1; b < 256; ++b) all.push_back(static_cast<char>(b));
  const std::wstring wide = FromAnsi(CP_ACP, all);
  // One wide character per byte, since 1252 has no multi-byte sequences.
  ASSERT_EQ(wide.size(), all.size());
  const Encoded back = ToAnsi(CP_ACP, WC_NO_BEST_FIT_CHARS, wide, "?");
  EXPECT_EQ(back.text, all);
  EXPECT_FALSE(back.used_default);
}

// Each case encodes through CP_ACP and checks the bytes, the returned length and used_default.
// Best fit writes a close 1252 character, such as a base letter, Eth or plain ASCII for full-width
// forms, without counting as a default. With WC_NO_BEST_FIT_CHARS, or with no fit, the default
// character is written: "?" unless one is passed.
TEST(AnsiCodePage, EncodesWithBestFitThenTheDefaultCharacter) {
  struct Case {
    const char* label;
    DWORD flags;
    std::wstring input;
    const char* default_char;
    std::string expected;
    bool used_default;
  };
  const Case cases[] = {
      {"1252 letters", 0, L"Spiel \u00DCber Alles \u20AC", nullptr, "Spiel \xDC" "ber Alles \x80",
       false},
      {"Cyrillic has no fit", 0, L"D:\\\u0418\u0433\u0440\u044B\\Steam", nullptr, "D:\\????\\Steam",
       true},
      {"CJK has no fit", 0, L"\u4E2D\u6587", nullptr, "??", true},
      {"Latin base letters", 0, L"\u0100\u0142\u0107\u0160\u0150\u017C", nullptr,
       "Alc\x8A" "Oz", false},
      {"D with stroke fits to Eth", 0, L"\u0110\u0111", nullptr, "\xD0" "d", false},
      {"full-width ASCII", 0, L"\uFF21\uFF42\uFF02\uFF3C", nullptr, "Ab\"\\", false},
      {"no best fit asked", WC_NO_BEST_FIT_CHARS, L"\u0100\u0142x\uFF02", nullptr, "??x?", true},
      {"no fit, own default", 0, L"a\u0416b", "#", "a#b", true},
      {"beyond the BMP is two units", 0, std::wstring{L'<', wchar_t(0x1F600), L'>'}, nullptr,
       "<?" "?>", true},
      {"lone surrogate", 0, std::wstring{L'x', wchar_t(0xDC00)}, nullptr, "x?", true},
  };
  for (const Case& c : cases) {
    const Encoded out = ToAnsi(CP_ACP, c.flags, c.input, c.default_char);
    EXPECT_EQ(out.text, c.expected) << c.label;
    // result is the second call's return value, which must be the byte count of the expected text.
    EXPECT_EQ(out.result, static_cast<int>(c.expected.size())) << c.label;
    EXPECT_EQ(out.used_default != FALSE, c.used_default) << c.label;
  }
}

// WideCharToMultiByte checks the page before the flags, so each case trips exactly one check. A
// flag not allowed for the page gives ERROR_INVALID_FLAGS, and a page other than UTF-8 or the ANSI
// page gives ERROR_INVALID_PARAMETER.
TEST(AnsiCodePage, FlagsAndPagesAsWindowsChecksThem) {
  struct Case {
    const char* label;
    UINT page;
    DWORD flags;
    DWORD error;
  };
  const Case cases[] = {
      {"strict is for UTF-8 only", CP_ACP, WC_ERR_INVALID_CHARS, ERROR_INVALID_FLAGS},
      {"best fit is no UTF-8 flag", CP_UTF8, WC_NO_BEST_FIT_CHARS, ERROR_INVALID_FLAGS},
      {"no OEM page here", CP_OEMCP, 0, ERROR_INVALID_PARAMETER},
      {"a page the machine lacks", 936, 0, ERROR_INVALID_PARAMETER},
  };
  for (const Case& c : cases) {
    // The buffer has room, so any failure comes from the page or flag check.
    char out[8];
    SetLastError(ERROR_SUCCESS);
    EXPECT_EQ(WideCharToMultiByte(c.page, c.flags, L"a", 1, out, 8, nullptr, nullptr), 0)
        << c.label;
    EXPECT_EQ(GetLastError(), c.error) << c.label;
  }
  wchar_t wide[4];
  SetLastError(ERROR_SUCCESS);
  // The OEM page is refused when decoding too.
  EXPECT_EQ(MultiByteToWideChar(CP_OEMCP, 0, "a", 1, wide, 4), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  // Every 1252 byte is defined, so strict decoding never fails.
  EXPECT_EQ(MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, "\x81\xFF", 2, wide, 4), 2);
}

// Only CP_UTF8 reads UTF-8 bytes back as the original text.
TEST(AnsiCodePage, Utf8IsOnlyEverCodePageUtf8) {
  const std::wstring text = L"D:\\\u0418\u0433\u0440\u044B \u00DCber";
  EXPECT_EQ(Utf8(text), "D:\\\xD0\x98\xD0\xB3\xD1\x80\xD1\x8B \xC3\x9C" "ber");
  EXPECT_EQ(FromAnsi(CP_UTF8, Utf8(text)), text);
  // Read through the ANSI page, each UTF-8 byte decodes as a 1252 character of its own, so the
  // result is longer and different.
  EXPECT_NE(FromAnsi(CP_ACP, Utf8(text)), text);
}

// The A functions take and give text in the ANSI page.
class AnsiFunctions : public winsim::testing::MachineTest {};

// Values are stored through the registry helper as UTF-8 and read back through the A functions,
// which must give key names and data in 1252.
TEST_F(AnsiFunctions, RegistryReadsKeysAndValuesInTheAnsiPage) {
  namespace reg = winsim::registry;
  reg::Value path;
  path.name = "SteamPath";
  path.text = "D:\\\xD0\x98\xD0\xB3\xD1\x80\xD1\x8B\\Steam";  // D:\Игры\Steam
  reg::Value game;
  game.name = "Install";
  game.text = "C:\\Spiel \xC3\x9C" "ber Alles";
  const std::string key_name = "HKCU\\Software\\Spiel \xC3\x9C" "ber";
  ASSERT_TRUE(reg::SetValue(key_name, path));
  ASSERT_TRUE(reg::SetValue(key_name, game));

  HKEY key = nullptr;
  // The key was stored under its UTF-8 name; opening it with the 1252 spelling must find the same
  // key.
  ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Spiel \xDC" "ber", 0, KEY_READ, &key),
            ERROR_SUCCESS);
  char text[64] = {};
  DWORD size = sizeof text;
  ASSERT_EQ(RegQueryValueExA(key, "Install", nullptr, nullptr, reinterpret_cast<BYTE*>(text),
                             &size),
            ERROR_SUCCESS);
  EXPECT_STREQ(text, "C:\\Spiel \xDC" "ber Alles");
  // The reported size counts the 1252 bytes plus the terminator, not the longer UTF-8 length.
  EXPECT_EQ(size, std::strlen(text) + 1);
  // size is both input and output, so it is reset to the buffer's capacity before the next query.
  size = sizeof text;
  ASSERT_EQ(RegQueryValueExA(key, "SteamPath", nullptr, nullptr, reinterpret_cast<BYTE*>(text),
                             &size),
            ERROR_SUCCESS);
  EXPECT_STREQ(text, "D:\\????\\Steam") << "what Windows hands an A caller";
  RegCloseKey(key);

  ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software", 0, KEY_READ, &key), ERROR_SUCCESS);
  std::vector<std::string> names;
  // Enumerates until RegEnumKeyExA stops returning ERROR_SUCCESS. count is reset on each pass
  // because the call overwrites it with the name's length.
  for (DWORD index = 0;; ++index) {
    char name[64];
    DWORD count = sizeof name;
    if (RegEnumKeyExA(key, index, name, &count, nullptr, nullptr, nullptr, nullptr) !=
        ERROR_SUCCESS) {
      break;
    }
    names.push_back(name);
  }
  // The subkey's name must come back in 1252, not as UTF-8 bytes.
  EXPECT_NE(std::find(names.begin(), names.end(), "Spiel \xDC" "ber"), names.end());
  RegCloseKey(key);
}

// The wide name and its 1252 bytes must open the same named event, as the ERROR_ALREADY_EXISTS
// from the second creation shows. Debug output is captured as UTF-8, so the narrow string is
// converted from 1252.
TEST_F(AnsiFunctions, EventNamesAndDebugOutputConvertFromTheAnsiPage) {
  HANDLE wide = CreateEventW(nullptr, TRUE, FALSE, L"Local\\\u00C9v\u00E9nement");
  ASSERT_NE(wide, nullptr);
  // Cleared so the ERROR_ALREADY_EXISTS checked below can only come from CreateEventA.
  SetLastError(ERROR_SUCCESS);
  HANDLE narrow = CreateEventA(nullptr, TRUE, FALSE, "Local\\\xC9v\xE9nement");
  ASSERT_NE(narrow, nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  CloseHandle(narrow);
  CloseHandle(wide);

  winsim::ClearDebugOutput();
  OutputDebugStringA("\xDC" "ber \x80");
  EXPECT_EQ(winsim::CapturedDebugOutput(), std::vector<std::string>{"\xC3\x9C" "ber \xE2\x82\xAC"});
}

// The folder is made with a wide name. ShellExecuteA must find it through the 1252 spelling and
// not through the UTF-8 bytes.
TEST_F(AnsiFunctions, ShellExecuteFindsAFileNamedInTheAnsiPage) {
  ASSERT_TRUE(CreateDirectoryW(L"C:\\Spiel \u00DCber Alles", nullptr));
  HANDLE game = CreateFileW(L"C:\\Spiel \u00DCber Alles\\game.exe", GENERIC_WRITE, 0, nullptr,
                            CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(game, INVALID_HANDLE_VALUE);
  CloseHandle(game);

  const auto started = [](const char* file) {
    // ShellExecuteA returns a value above 32 on success and an error code otherwise, so the result
    // is cast to an integer for comparison.
    return reinterpret_cast<INT_PTR>(ShellExecuteA(nullptr, "open", file, "", "", SW_SHOW));
  };
  EXPECT_GT(started("C:\\Spiel \xDC" "ber Alles\\game.exe"), 32);
  // UTF-8 bytes are other characters in 1252: no such file.
  EXPECT_EQ(started("C:\\Spiel \xC3\x9C" "ber Alles\\game.exe"), ERROR_PATH_NOT_FOUND);
  // Only the successful start is logged, and the log holds its path as UTF-8.
  const auto log = winsim::shell::ExecutionLog();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].file, "C:\\Spiel \xC3\x9C" "ber Alles\\game.exe") << "kept as UTF-8";
}
