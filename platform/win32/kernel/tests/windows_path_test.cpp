// The machine's path rules, seen through the Win32 file calls: the spellings Windows takes, case
// found but kept, normalisation, refusals, drives.
#include <unistd.h>

#include <cwctype>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "win/windows.h"
#include "winsim/machine.h"
#include "winsim/testing/fresh_machine.h"
#include "winsim/testing/machine_files.h"

namespace {

namespace fs = std::filesystem;
using winsim::testing::MachineTest;
using winsim::testing::PlantFile;
using winsim::testing::ReadMachineFile;

using PathRules = MachineTest;

std::string Show(const std::wstring& text) {
  std::string out;
  for (wchar_t c : text) out += c < 0x80 ? static_cast<char>(c) : '#';
  return out;
}

// The error a path gives GetFileAttributesW, or 0 when it names the planted file.
DWORD Lookup(const std::wstring& path) {
  SetLastError(0);
  return GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES ? GetLastError() : 0;
}

TEST_F(PathRules, SpellingsNormalisationAndRefusals) {
  PlantFile(L"C:\\Games\\Sub\\x.exe", "MZ");
  struct Case {
    std::wstring path;
    DWORD error;
  } cases[] = {
      {L"C:\\Games\\Sub\\x.exe", 0},
      {L"C:/Games/Sub/x.exe", 0},
      {L"C:\\Games/Sub\\x.exe", 0},
      {L"\\\\?\\C:\\Games\\Sub\\x.exe", 0},
      {L"c:\\GAMES\\sub\\X.EXE", 0},
      {L"C:\\Games\\.\\Other\\..\\Sub\\\\x.exe", 0},
      {L"C:\\..\\Games\\Sub\\x.exe", 0},
      {L"C:\\Games\\Sub\\x.exe. .", 0},
      {L"\\\\?\\C:\\Games\\Sub\\x.exe.", ERROR_FILE_NOT_FOUND},  // verbatim: the dot stays
      {L"\\\\?\\C:\\Games\\..\\Games\\Sub\\x.exe", ERROR_INVALID_NAME},
      {L"\\\\?\\C:/Games/Sub/x.exe", ERROR_PATH_NOT_FOUND},
      {L"Games\\Sub\\x.exe", ERROR_PATH_NOT_FOUND},
      {L"\\Games\\Sub\\x.exe", ERROR_PATH_NOT_FOUND},
      {L"/Games/Sub/x.exe", ERROR_PATH_NOT_FOUND},
      {L"C:Games\\Sub\\x.exe", ERROR_PATH_NOT_FOUND},
      {L"C:", ERROR_PATH_NOT_FOUND},
      {L"", ERROR_PATH_NOT_FOUND},
      {L"C:\\Games\\Sub\\x<.exe", ERROR_INVALID_NAME},
      {L"C:\\Games\\Sub\\x?.exe", ERROR_INVALID_NAME},
      {L"C:\\Games\\Sub\\*.exe", ERROR_INVALID_NAME},
      {L"C:\\Gam|es\\Sub\\x.exe", ERROR_INVALID_NAME},
      {L"C:\\Games\\Sub\\x:y", ERROR_INVALID_NAME},
      {L"C:\\Games\\Sub\\x\x01.exe", ERROR_INVALID_NAME},
      {L"C:\\Games\\Sub\\y.exe", ERROR_FILE_NOT_FOUND},
      {L"C:\\Games\\None\\x.exe", ERROR_PATH_NOT_FOUND},
      {L"C:\\Games\\Sub\\x.exe\\y", ERROR_PATH_NOT_FOUND},
      {L"D:\\Games\\Sub\\x.exe", ERROR_PATH_NOT_FOUND},  // no such drive
      {L"\\\\server\\share\\x.exe", ERROR_BAD_NETPATH},
  };
  for (const Case& c : cases) EXPECT_EQ(Lookup(c.path), c.error) << Show(c.path);
  // A host path is no Windows path, even for a file that is there.
  const std::string host = (winsim::MachineRoot() / "C" / "Games" / "Sub" / "x.exe").string();
  EXPECT_EQ(Lookup(std::wstring(host.begin(), host.end())), ERROR_PATH_NOT_FOUND);
}

TEST_F(PathRules, NamesAreFoundInAnyCaseAndKeepTheCaseTheyWereMadeWith) {
  ASSERT_TRUE(CreateDirectoryW(L"C:\\MixedCase", nullptr));
  EXPECT_FALSE(CreateDirectoryW(L"C:\\MIXEDCASE", nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  PlantFile(L"c:\\mixedcase\\File.TXT", "one");
  PlantFile(L"C:\\MIXEDCASE\\FILE.txt", "two");  // the same file, written again
  PlantFile(L"C:\\Ärger\\Straße Σ.txt", "three");
  EXPECT_EQ(ReadMachineFile(L"C:\\mixedCASE\\file.txt"), "two");
  EXPECT_EQ(ReadMachineFile(L"c:\\äRGER\\STRAßE σ.TXT"), "three");

  std::vector<std::wstring> names;
  WIN32_FIND_DATAW data{};
  HANDLE find = FindFirstFileW(L"C:\\MixedCase\\*", &data);
  ASSERT_NE(find, INVALID_HANDLE_VALUE);
  do names.push_back(data.cFileName);
  while (FindNextFileW(find, &data));
  FindClose(find);
  EXPECT_EQ(names, (std::vector<std::wstring>{L".", L"..", L"File.TXT"}));
  EXPECT_EQ(winsim::testing::HostPathOf(L"C:\\MIXEDCASE\\file.txt"),
            winsim::MachineRoot() / "C" / "MixedCase" / "File.TXT");

  // A move to another case of the same name renames it to that case.
  ASSERT_TRUE(MoveFileExW(L"C:\\MixedCase\\File.TXT", L"C:\\MixedCase\\file.txt", 0));
  find = FindFirstFileW(L"C:\\MixedCase\\F*", &data);
  ASSERT_NE(find, INVALID_HANDLE_VALUE);
  EXPECT_EQ(std::wstring(data.cFileName), L"file.txt");
  FindClose(find);
}

TEST_F(PathRules, OtherDrivesAndTheHostDrive) {
  winsim::testing::AddDrive(L'D');
  PlantFile(L"D:\\Data\\a.txt", "on d");
  EXPECT_EQ(ReadMachineFile(L"d:/data/A.TXT"), "on d");
  EXPECT_EQ(winsim::testing::HostPathOf(L"D:\\Data\\a.txt"),
            winsim::MachineRoot() / "D" / "Data" / "a.txt");
  EXPECT_EQ(winsim::testing::WindowsPathOf(winsim::MachineRoot() / "D" / "Data" / "a.txt"),
            L"D:\\Data\\a.txt");

  // Z: is the host's own tree; a machine file seen through it still reads as its drive's.
  PlantFile(L"C:\\Seen\\b.txt", "on c");
  const fs::path host = winsim::MachineRoot() / "C" / "Seen" / "b.txt";
  std::wstring through_z = L"Z:";
  for (char c : fs::absolute(host).string()) through_z += c == '/' ? L'\\' : wchar_t(c);
  EXPECT_EQ(ReadMachineFile(through_z), "on c");
  EXPECT_EQ(winsim::testing::WindowsPathOf(host), L"C:\\Seen\\b.txt");
  EXPECT_EQ(winsim::testing::WindowsPathOf("/usr/bin"), L"Z:\\usr\\bin");
  EXPECT_EQ(winsim::testing::WindowsPathOf("/"), L"Z:\\");
  EXPECT_NE(GetFileAttributesW(L"z:\\USR\\BIN"), INVALID_FILE_ATTRIBUTES);
}

TEST_F(PathRules, FullPathNamesAreNormalisedText) {
  wchar_t buffer[MAX_PATH];
  wchar_t* file = nullptr;
  struct Case {
    const wchar_t* given;
    const wchar_t* full;
    const wchar_t* file_part;  // null: none
  } cases[] = {
      {L"c:/a/./b/../c.txt", L"c:\\a\\c.txt", L"c.txt"},
      {L"C:\\a\\b\\", L"C:\\a\\b\\", nullptr},
      {L"\\\\?\\C:\\a\\b", L"C:\\a\\b", L"b"},
      {L"C:\\", L"C:\\", nullptr},
  };
  for (const Case& c : cases) {
    const DWORD n = GetFullPathNameW(c.given, MAX_PATH, buffer, &file);
    ASSERT_GT(n, 0u) << Show(c.given);
    // The drive letter reads upper-case, as the path is normalised.
    std::wstring expected = c.full;
    expected[0] = static_cast<wchar_t>(std::towupper(expected[0]));
    EXPECT_EQ(std::wstring(buffer, n), expected);
    EXPECT_EQ(file == nullptr ? std::wstring() : std::wstring(file),
              c.file_part == nullptr ? std::wstring() : std::wstring(c.file_part));
  }
  EXPECT_EQ(GetFullPathNameW(L"C:\\abc", 3, buffer, nullptr), 7u) << "the size it needs";
}

TEST_F(PathRules, AttributesSizesAndFolderRemoval) {
  PlantFile(L"C:\\Info\\five.bin", "12345");
  WIN32_FILE_ATTRIBUTE_DATA data{};
  ASSERT_TRUE(GetFileAttributesExW(L"c:\\info\\FIVE.BIN", GetFileExInfoStandard, &data));
  EXPECT_EQ(data.nFileSizeLow, 5u);
  EXPECT_EQ(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY, 0u);
  EXPECT_NE(data.ftLastWriteTime.dwHighDateTime, 0u);
  EXPECT_FALSE(GetFileAttributesExW(L"C:\\Info\\none", GetFileExInfoStandard, &data));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));

  HANDLE file = CreateFileW(L"C:\\Info\\five.bin", GENERIC_READ, FILE_SHARE_READ, nullptr,
                            OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  LARGE_INTEGER size{};
  EXPECT_TRUE(GetFileSizeEx(file, &size));
  EXPECT_EQ(size.QuadPart, 5);
  CloseHandle(file);

  EXPECT_FALSE(RemoveDirectoryW(L"C:\\INFO"));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DIR_NOT_EMPTY));
  EXPECT_FALSE(RemoveDirectoryW(L"C:\\Info\\five.bin"));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DIRECTORY));
  ASSERT_TRUE(DeleteFileW(L"C:\\info\\five.BIN"));
  EXPECT_TRUE(RemoveDirectoryW(L"C:\\INFO"));
  EXPECT_FALSE(winsim::testing::MachineFileExists(L"C:\\Info"));
  EXPECT_FALSE(RemoveDirectoryW(L"C:\\Info"));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

TEST_F(PathRules, ALinkLoopAnswersAnErrorAndThrowsNothing) {
  winsim::testing::MakeMachineFolder(L"C:\\Loop");
  const fs::path folder = winsim::testing::HostPathOf(L"C:\\Loop");
  ASSERT_EQ(::symlink("b", (folder / "a").c_str()), 0);
  ASSERT_EQ(::symlink("a", (folder / "b").c_str()), 0);
  EXPECT_EQ(Lookup(L"C:\\Loop\\a\\x"), static_cast<DWORD>(ERROR_CANT_RESOLVE_FILENAME));
  EXPECT_EQ(Lookup(L"C:\\Loop\\a"), 0u) << "the link itself is there";
  HANDLE h = CreateFileW(L"C:\\Loop\\A", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  EXPECT_EQ(h, INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CANT_RESOLVE_FILENAME));
  WIN32_FIND_DATAW data{};
  HANDLE find = FindFirstFileW(L"C:\\Loop\\*", &data);
  ASSERT_NE(find, INVALID_HANDLE_VALUE);
  int entries = 1;
  while (FindNextFileW(find, &data)) ++entries;
  FindClose(find);
  EXPECT_EQ(entries, 4) << ". .. a b";
}

}  // namespace
