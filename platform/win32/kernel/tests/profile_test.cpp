// GetPrivateProfileStringW over files of the simulated machine: Windows' INI rules, the default,
// the cut to the buffer and the name lists.
#include <string>

#include <gtest/gtest.h>

#include "win/windows.h"
#include "winsim/testing/fresh_machine.h"
#include "winsim/testing/machine_files.h"

namespace {

class Profile : public winsim::testing::MachineTest {
 protected:
  // Planted under one name, read under another spelling of it.
  static std::wstring Write(const std::string& bytes) {
    winsim::testing::PlantFile(L"C:\\Config\\Test.ini", bytes);
    return L"c:/config/TEST.INI";
  }
};

TEST_F(Profile, ValuesFollowWindowsRules) {
  struct Case {
    const char* name;
    std::string file;
    const wchar_t* section;
    const wchar_t* key;
    const wchar_t* fallback;
    DWORD size;
    std::wstring value;
    DWORD last_error;
  };
  const std::string wg =
      "[Interface]\nAddress = 10.0.0.2/32\nDNS = 1.1.1.1\n[Peer]\nEndpoint = e:1\n";
  const Case cases[] = {
      {"plain value", wg, L"Interface", L"Address", L"", 64, L"10.0.0.2/32", 0},
      {"names in any case", wg, L"PEER", L"endpoint", L"", 64, L"e:1", 0},
      {"key of another section", wg, L"Peer", L"DNS", L"none", 64, L"none", ERROR_FILE_NOT_FOUND},
      {"missing section", wg, L"Other", L"DNS", nullptr, 64, L"", ERROR_FILE_NOT_FOUND},
      {"default loses trailing blanks", wg, L"Other", L"DNS", L" d  ", 64, L" d",
       ERROR_FILE_NOT_FOUND},
      {"blanks around names and value", "  [ Sec ]  \n\t key \t=  a b  \n", L"sec", L"KEY", L"", 64,
       L"a b", 0},
      {"first key wins", "[s]\nk=first\nk=second\n", L"s", L"k", L"", 64, L"first", 0},
      {"first section wins", "[s]\na=1\n[t]\n[S]\nk=late\n", L"s", L"k", L"-", 64, L"-",
       ERROR_FILE_NOT_FOUND},
      {"comment lines", "[s]\n;k=commented\n  ; k=also\nk=real\n", L"s", L"k", L"", 64, L"real", 0},
      {"text after a value stays", "[s]\nk=v ; not a comment\n", L"s", L"k", L"", 64,
       L"v ; not a comment", 0},
      {"keys before any section", "k=orphan\n[s]\n", L"s", L"k", L"", 64, L"",
       ERROR_FILE_NOT_FOUND},
      {"matching quotes dropped", "[s]\nk= \"a b\" \n", L"s", L"k", L"", 64, L"a b", 0},
      {"lone quote kept", "[s]\nk='a b\n", L"s", L"k", L"", 64, L"'a b", 0},
      {"CR LF lines", "[s]\r\nk = v\r\n", L"s", L"k", L"", 64, L"v", 0},
      {"value cut to the buffer", "[s]\nk=abcdefgh\n", L"s", L"k", L"", 5, L"abcd", 0},
      {"one-character buffer", "[s]\nk=abc\n", L"s", L"k", L"", 1, L"", 0},
      {"UTF-8 with signature", "\xEF\xBB\xBF[s]\nk=caf\xC3\xA9\n", L"s", L"k", L"", 64,
       L"caf\u00E9", 0},
      {"UTF-16 with signature", std::string("\xFF\xFE[\0s\0]\0\n\0k\0=\0\xE9\0\n\0", 18), L"s",
       L"k", L"", 64, L"\u00E9", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::wstring path = Write(c.file);
    wchar_t buffer[64];
    std::fill(std::begin(buffer), std::end(buffer), L'#');
    SetLastError(12345);
    const DWORD n =
        GetPrivateProfileStringW(c.section, c.key, c.fallback, buffer, c.size, path.c_str());
    EXPECT_EQ(std::wstring(buffer), c.value);
    EXPECT_EQ(n, c.value.size());
    EXPECT_EQ(GetLastError(), c.last_error);
  }
}

TEST_F(Profile, MissingFileOrFolderGivesTheDefault) {
  winsim::testing::MakeMachineFolder(L"C:\\Config\\folder.ini");
  for (const wchar_t* path :
       {L"C:\\Config\\absent.ini", L"C:\\Config\\folder.ini", L"C:\\Nowhere\\x.ini"}) {
    wchar_t buffer[16];
    SetLastError(0);
    EXPECT_EQ(GetPrivateProfileStringW(L"s", L"k", L"dflt", buffer, 16, path), 4u);
    EXPECT_STREQ(buffer, L"dflt");
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  }
}

TEST_F(Profile, NullNamesListSectionsAndKeys) {
  const std::wstring path = Write("[one]\na=1\nbb=2\n[two]\n");
  wchar_t buffer[16];
  EXPECT_EQ(GetPrivateProfileStringW(L"ONE", nullptr, L"", buffer, 16, path.c_str()), 5u);
  EXPECT_EQ(std::wstring(buffer, 6), std::wstring(L"a\0bb\0\0", 6));
  EXPECT_EQ(GetPrivateProfileStringW(nullptr, nullptr, L"", buffer, 16, path.c_str()), 8u);
  EXPECT_EQ(std::wstring(buffer, 9), std::wstring(L"one\0two\0\0", 9));
  // A list that does not fit ends in two nulls and answers the size minus two.
  EXPECT_EQ(GetPrivateProfileStringW(nullptr, nullptr, L"", buffer, 5, path.c_str()), 3u);
  EXPECT_EQ(std::wstring(buffer, 5), std::wstring(L"one\0\0", 5));
}

}  // namespace
