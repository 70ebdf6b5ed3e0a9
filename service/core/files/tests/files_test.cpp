#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "files/files.h"
#include "files/path.h"
#include "win/windows.h"
#include "winsim/testing/fresh_machine.h"

namespace {

namespace file = common::file;

class MachineFiles : public winsim::testing::MachineTest {
 protected:
  static std::wstring OnDrive(const std::wstring& below) {
    return common::path::Join(L"C:\\", below);
  }
};

// A folder of other scripts, the names Windows keeps as given and the ANSI page cannot hold.
constexpr wchar_t kForeignFolder[] = L"\u0418\u0433\u0440\u044B\\Spiel \u00DCber Alles";
constexpr wchar_t kForeignFile[] = L"\u0142\u00F3d\u017A \u4E2D.txt";

TEST_F(MachineFiles, WrittenBytesReadBackUnchanged) {
  ASSERT_EQ(file::CreateFolders(OnDrive(L"data")), static_cast<DWORD>(ERROR_SUCCESS));
  std::string big(200'000, '\0');
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7);
  const std::string cases[] = {std::string("a\0b\r\nc\n", 7), "", big};
  for (const std::string& bytes : cases) {
    const std::wstring path = OnDrive(L"data\\blob.bin");
    ASSERT_EQ(file::WriteWholeFile(path, bytes), static_cast<DWORD>(ERROR_SUCCESS));
    std::string back = "stale";
    ASSERT_EQ(file::ReadWholeFile(path, back), static_cast<DWORD>(ERROR_SUCCESS));
    EXPECT_EQ(back, bytes) << bytes.size() << " bytes";
  }
}

TEST_F(MachineFiles, WriteReplacesALongerFileAndAppendAddsAtTheEnd) {
  ASSERT_EQ(file::CreateFolders(OnDrive(L"Log")), static_cast<DWORD>(ERROR_SUCCESS));
  const std::wstring path = OnDrive(L"Log\\service.log");
  ASSERT_EQ(file::AppendToFile(path, "one\n"), static_cast<DWORD>(ERROR_SUCCESS));
  ASSERT_EQ(file::AppendToFile(path, "two\n"), static_cast<DWORD>(ERROR_SUCCESS));
  std::string text;
  ASSERT_EQ(file::ReadWholeFile(path, text), static_cast<DWORD>(ERROR_SUCCESS));
  EXPECT_EQ(text, "one\ntwo\n");
  ASSERT_EQ(file::WriteWholeFile(path, "x"), static_cast<DWORD>(ERROR_SUCCESS));
  ASSERT_EQ(file::ReadWholeFile(path, text), static_cast<DWORD>(ERROR_SUCCESS));
  EXPECT_EQ(text, "x");
}

TEST_F(MachineFiles, ReadsALogAnotherWriterHoldsOpen) {
  ASSERT_EQ(file::CreateFolders(OnDrive(L"Log")), static_cast<DWORD>(ERROR_SUCCESS));
  const std::wstring path = OnDrive(L"Log\\VpnService.log");
  // As a log writer opens its file: others may read and rotate it, not write.
  HANDLE writer = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                              nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(writer, INVALID_HANDLE_VALUE);
  DWORD written = 0;
  ASSERT_TRUE(WriteFile(writer, "started\n", 8, &written, nullptr));
  std::string text;
  EXPECT_EQ(file::ReadWholeFile(path, text), static_cast<DWORD>(ERROR_SUCCESS));
  EXPECT_EQ(text, "started\n");
  CloseHandle(writer);
}

TEST_F(MachineFiles, FailuresAnswerTheWin32ErrorAndLeaveTheOutputAlone) {
  ASSERT_EQ(file::CreateFolders(OnDrive(L"data")), static_cast<DWORD>(ERROR_SUCCESS));
  struct Case {
    const wchar_t* path;
    DWORD error;
  };
  const Case cases[] = {
      {L"data\\missing.txt", ERROR_FILE_NOT_FOUND},
      {L"nowhere\\missing.txt", ERROR_PATH_NOT_FOUND},
  };
  for (const Case& c : cases) {
    std::string bytes = "kept";
    EXPECT_EQ(file::ReadWholeFile(OnDrive(c.path), bytes), c.error) << c.path;
    EXPECT_EQ(bytes, "kept");
    DWORD attributes = 12345;
    EXPECT_EQ(file::GetAttributes(OnDrive(c.path), attributes), c.error) << c.path;
    EXPECT_EQ(attributes, 12345u);
    }
  struct ListCase {
    const wchar_t* folder;
    DWORD error;
  };
  const ListCase list_cases[] = {
      {L"C:\\data\\missing", ERROR_PATH_NOT_FOUND},
      {L"C:\\nowhere\\missing", ERROR_PATH_NOT_FOUND},
      {L"Q:\\", ERROR_PATH_NOT_FOUND},
      {L"data", ERROR_PATH_NOT_FOUND},
  };
  for (const ListCase& c : list_cases) {
    std::vector<file::FolderEntry> entries(1);
    EXPECT_EQ(file::ListFolder(c.folder, entries), c.error) << c.folder;
    EXPECT_EQ(entries.size(), 1u);
  }
  EXPECT_EQ(file::WriteWholeFile(OnDrive(L"nowhere\\new.txt"), "x"),
            static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
  EXPECT_EQ(file::AppendToFile(OnDrive(L"nowhere\\new.txt"), "x"),
            static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
  // A folder is no file to read.
  std::string bytes;
  EXPECT_EQ(file::ReadWholeFile(OnDrive(L"data"), bytes), static_cast<DWORD>(ERROR_ACCESS_DENIED));
}

TEST_F(MachineFiles, KindsOfPathsAreToldApart) {
  ASSERT_EQ(file::CreateFolders(OnDrive(L"Games\\X")), static_cast<DWORD>(ERROR_SUCCESS));
  ASSERT_EQ(file::WriteWholeFile(OnDrive(L"Games\\X\\game.exe"), "MZ"),
            static_cast<DWORD>(ERROR_SUCCESS));
  struct Case {
    const wchar_t* path;
    bool exists;
    bool folder;
    bool file;
  };
  const Case cases[] = {
      {L"Games\\X", true, true, false},
      {L"Games\\X\\", true, true, false},
      {L"Games\\X\\game.exe", true, false, true},
      {L"Games/X/game.exe", true, false, true},
      {L"Games\\X\\none.exe", false, false, false},
      {L"None\\none.exe", false, false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(file::Exists(OnDrive(c.path)), c.exists) << c.path;
    EXPECT_EQ(file::IsFolder(OnDrive(c.path)), c.folder) << c.path;
    EXPECT_EQ(file::IsFile(OnDrive(c.path)), c.file) << c.path;
  }
  DWORD attributes = 0;
  ASSERT_EQ(file::GetAttributes(OnDrive(L"Games\\X"), attributes),
            static_cast<DWORD>(ERROR_SUCCESS));
  EXPECT_NE(attributes & FILE_ATTRIBUTE_DIRECTORY, 0u);
}

TEST_F(MachineFiles, CreateFoldersMakesTheMissingParents) {
  const std::wstring deep = OnDrive(L"ProgramData\\ORVANE\\Connection\\tmp");
  EXPECT_EQ(file::CreateFolders(deep), static_cast<DWORD>(ERROR_SUCCESS));
  EXPECT_TRUE(file::IsFolder(deep));
  EXPECT_EQ(file::CreateFolders(deep), static_cast<DWORD>(ERROR_SUCCESS)) << "already there";
  EXPECT_EQ(file::CreateFolders(deep + L"\\"), static_cast<DWORD>(ERROR_SUCCESS));

  ASSERT_EQ(file::WriteWholeFile(OnDrive(L"ProgramData\\plain"), "x"),
            static_cast<DWORD>(ERROR_SUCCESS));
  EXPECT_EQ(file::CreateFolders(OnDrive(L"ProgramData\\plain")),
            static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  EXPECT_NE(file::CreateFolders(OnDrive(L"ProgramData\\plain\\below")),
            static_cast<DWORD>(ERROR_SUCCESS));
  EXPECT_FALSE(file::Exists(OnDrive(L"ProgramData\\plain\\below")));
  EXPECT_EQ(file::CreateFolders(L"Q:\\ORVANE\\Log"), static_cast<DWORD>(ERROR_PATH_NOT_FOUND))
      << "a drive the machine lacks";
  EXPECT_EQ(file::CreateFolders(L"ORVANE\\Log"), static_cast<DWORD>(ERROR_PATH_NOT_FOUND))
      << "not fully qualified";
}

TEST_F(MachineFiles, ListsNamesWithAttributesWithoutDotEntries) {
  const std::wstring folder = OnDrive(L"list");
  ASSERT_EQ(file::CreateFolders(common::path::Join(folder, L"sub")),
            static_cast<DWORD>(ERROR_SUCCESS));
  ASSERT_EQ(file::WriteWholeFile(common::path::Join(folder, L"a.txt"), "a"),
            static_cast<DWORD>(ERROR_SUCCESS));
  ASSERT_EQ(file::WriteWholeFile(common::path::Join(folder, L"B.conf"), "b"),
            static_cast<DWORD>(ERROR_SUCCESS));
  std::vector<file::FolderEntry> entries;
  ASSERT_EQ(file::ListFolder(folder, entries), static_cast<DWORD>(ERROR_SUCCESS));
  std::vector<std::wstring> names;
  for (const file::FolderEntry& entry : entries) {
    names.push_back(entry.name);
    EXPECT_EQ(entry.is_folder(), entry.name == L"sub") << entry.name;
  }
  // The machine's order (NTFS: by upper-cased name), not a byte order of the names.
  EXPECT_EQ(names, (std::vector<std::wstring>{L"a.txt", L"B.conf", L"sub"}));

  // "." and ".." are the system's, not entries.
  ASSERT_EQ(file::ListFolder(L"C:\\", entries), static_cast<DWORD>(ERROR_SUCCESS));
  for (const file::FolderEntry& entry : entries) {
    EXPECT_NE(entry.name, L".");
    EXPECT_NE(entry.name, L"..");
  }
  ASSERT_EQ(file::CreateFolders(OnDrive(L"empty")), static_cast<DWORD>(ERROR_SUCCESS));
  entries.resize(3);
  ASSERT_EQ(file::ListFolder(OnDrive(L"empty"), entries), static_cast<DWORD>(ERROR_SUCCESS));
  EXPECT_TRUE(entries.empty());
}

// Every helper hands the name to the W call as it is: none goes through the ANSI page, which
// would turn these names into question marks (and so into other files).
TEST_F(MachineFiles, NamesOutsideTheAnsiPageReachTheMachineUnchanged) {
  const std::wstring folder = OnDrive(kForeignFolder);
  ASSERT_EQ(file::CreateFolders(folder), static_cast<DWORD>(ERROR_SUCCESS));
  const std::wstring path = common::path::Join(folder, kForeignFile);
  ASSERT_EQ(file::WriteWholeFile(path, "payload"), static_cast<DWORD>(ERROR_SUCCESS));
  ASSERT_EQ(file::AppendToFile(path, "+more"), static_cast<DWORD>(ERROR_SUCCESS));
  EXPECT_TRUE(file::IsFile(path));

  std::string bytes;
  ASSERT_EQ(file::ReadWholeFile(path, bytes), static_cast<DWORD>(ERROR_SUCCESS));
  EXPECT_EQ(bytes, "payload+more");
  std::vector<file::FolderEntry> entries;
  ASSERT_EQ(file::ListFolder(folder, entries), static_cast<DWORD>(ERROR_SUCCESS));
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].name, kForeignFile);
  entries.clear();
  ASSERT_EQ(file::ListFolder(OnDrive(L"\u0418\u0433\u0440\u044B"), entries),
            static_cast<DWORD>(ERROR_SUCCESS));
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].name, L"Spiel \u00DCber Alles");
}

}  // namespace
