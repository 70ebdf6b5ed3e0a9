// FindFirstFileW and FindNextFileW: NTFS order, wildcards, "." and "..", the entry fields.
#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "win/windows.h"
#include "winsim/testing/fresh_machine.h"
#include "winsim/testing/machine_files.h"

namespace {

using winsim::testing::PlantFile;

// Six 5-byte files with mixed case, punctuation and a non-ASCII first letter, plus a folder, make
// the sort order and case folding visible.
class FindFiles : public winsim::testing::MachineTest {
 protected:
  void SetUp() override {
    for (const wchar_t* name : {L"b.txt", L"A.txt", L"_x", L"a.log", L"[y]", L"\u00e4.txt"})
      PlantFile(std::wstring(L"C:\\List\\") + name, "12345");
    winsim::testing::MakeMachineFolder(L"C:\\List\\Zeta");
  }

  // The names FindFirstFileW/FindNextFileW give, or the error of FindFirstFileW.
  static std::vector<std::wstring> Names(const std::wstring& pattern, DWORD* error = nullptr) {
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW data{};
    HANDLE find = FindFirstFileW(pattern.c_str(), &data);
    // The error is read at once after a failed FindFirstFileW, before any other call can replace
    // it. It is 0 on success.
    if (error != nullptr) *error = find == INVALID_HANDLE_VALUE ? GetLastError() : 0;
    if (find == INVALID_HANDLE_VALUE) return names;
    do names.push_back(data.cFileName);
    while (FindNextFileW(find, &data));
    // The loop stops only when FindNextFileW fails, and that failure must be the end-of-list
    // error.
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_MORE_FILES));
    EXPECT_TRUE(FindClose(find));
    return names;
  }
};

TEST_F(FindFiles, EntriesComeInNtfsOrderWithDotsFirst) {
  // Upper-cased UTF-16 units compared as numbers: "A.LOG" < "A.TXT" < "B.TXT" < "ZETA" <
  // "[Y]" < "_X" < "\u00c4.TXT"; a byte-order listing of the host would differ.
  EXPECT_EQ(Names(L"C:\\List\\*"),
            (std::vector<std::wstring>{L".", L"..", L"a.log", L"A.txt", L"b.txt", L"Zeta", L"[y]",
                                       L"_x", L"\u00e4.txt"}));
}

// Matching applies only to the last name and ignores case, and forward slashes and a lower-case
// drive letter work too. No match gives FILE_NOT_FOUND. A missing folder, a file used as a folder,
// or a relative path gives PATH_NOT_FOUND. A wildcard in a folder name gives INVALID_NAME.
TEST_F(FindFiles, WildcardsOnTheLastNameInAnyCase) {
  struct Case {
    std::wstring pattern;
    std::vector<std::wstring> names;
    DWORD error;
  } cases[] = {
      {L"C:\\List\\*.txt", {L"A.txt", L"b.txt", L"\u00e4.txt"}, 0},
      {L"c:/list/?.TXT", {L"A.txt", L"b.txt", L"\u00e4.txt"}, 0},
      {L"C:\\List\\a*", {L"a.log", L"A.txt"}, 0},
      {L"C:\\List\\*.*", {L".", L"..", L"a.log", L"A.txt", L"b.txt", L"Zeta", L"[y]", L"_x",
                          L"\u00e4.txt"}, 0},
      {L"C:\\LIST\\B.TXT", {L"b.txt"}, 0},
      {L"C:\\List\\*.exe", {}, ERROR_FILE_NOT_FOUND},
      {L"C:\\List\\none", {}, ERROR_FILE_NOT_FOUND},
      {L"C:\\Nowhere\\*", {}, ERROR_PATH_NOT_FOUND},
      {L"C:\\List\\b.txt\\*", {}, ERROR_PATH_NOT_FOUND},
      {L"C:\\Li*\\*", {}, ERROR_INVALID_NAME},
      {L"List\\*", {}, ERROR_PATH_NOT_FOUND},
      {L"C:\\List\\", {}, ERROR_FILE_NOT_FOUND},
  };
  for (const Case& c : cases) {
    DWORD error = 0;
    // The patterns are ASCII, so narrowing them unit by unit prints them readably.
    EXPECT_EQ(Names(c.pattern, &error), c.names) << std::string(c.pattern.begin(), c.pattern.end());
    EXPECT_EQ(error, c.error);
  }
}

TEST_F(FindFiles, ADrivesRootHasNoDotEntries) {
  const std::vector<std::wstring> names = Names(L"C:\\*");
  ASSERT_FALSE(names.empty());
  EXPECT_NE(names.front(), L".");
  EXPECT_NE(std::find(names.begin(), names.end(), L"List"), names.end());
}

// The size is 5 from the planted "12345", and the short name is empty. The single match is
// followed by end of list, and a second FindClose on the same handle fails with INVALID_HANDLE.
TEST_F(FindFiles, EntryFieldsDescribeTheFile) {
  WIN32_FIND_DATAW data{};
  HANDLE find = FindFirstFileW(L"C:\\List\\b.TXT", &data);
  ASSERT_NE(find, INVALID_HANDLE_VALUE);
  EXPECT_EQ(data.nFileSizeLow, 5u);
  EXPECT_EQ(data.nFileSizeHigh, 0u);
  EXPECT_EQ(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY, 0u);
  EXPECT_NE(data.ftLastWriteTime.dwHighDateTime, 0u);
  EXPECT_EQ(data.cAlternateFileName[0], L'\0');
  EXPECT_FALSE(FindNextFileW(find, &data));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_MORE_FILES));
  EXPECT_TRUE(FindClose(find));
  EXPECT_FALSE(FindClose(find));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));

  // A lower-case lookup returns the name in the case it is stored in.
  find = FindFirstFileW(L"C:\\List\\zeta", &data);
  ASSERT_NE(find, INVALID_HANDLE_VALUE);
  EXPECT_EQ(std::wstring(data.cFileName), L"Zeta");
  EXPECT_NE(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY, 0u);
  FindClose(find);
}

}  // namespace
