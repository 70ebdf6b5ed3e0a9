/*
 * Tests SHGetKnownFolderPath on fresh simulated machines. The account, taken from WINSIM_USER or
 * from a token handle, picks the profile the folders lie in. A missing folder is created only on
 * request, and bad input yields an HRESULT error. Folder turns each call into a path or an "hr="
 * string that Hr produces for expected errors. Other tests check that each FreshMachine starts
 * with its own folders, and cover PathRemoveFileSpecW and PathFileExistsW.
 */
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "win/shell.h"
#include "win/windows.h"
#include "winsim/kernel_objects.h"
#include "winsim/machine.h"
#include "winsim/testing/fresh_machine.h"
#include "winsim/testing/machine_files.h"

namespace fs = std::filesystem;

namespace {

using winsim::testing::MachineFileExists;

// The folder as SHGetKnownFolderPath gives it, or the failing HRESULT as text.
std::wstring Folder(REFKNOWNFOLDERID id, DWORD flags = 0, HANDLE token = nullptr) {
  PWSTR path = reinterpret_cast<PWSTR>(std::uintptr_t{1});  // proves it is reset on failure
  const HRESULT hr = SHGetKnownFolderPath(id, flags, token, &path);
  if (FAILED(hr)) {
    // On failure the output pointer must have been reset to null.
    EXPECT_EQ(path, nullptr);
    return L"hr=" + std::to_wstring(static_cast<DWORD>(hr));
  }
  std::wstring result(path);
  CoTaskMemFree(path);
  return result;
}

// Formats like Folder's failure text, so expected and actual errors compare as strings.
std::wstring Hr(HRESULT hr) { return L"hr=" + std::to_wstring(static_cast<DWORD>(hr)); }

// Runs a test as another account, the way processes of the service manager run as SYSTEM.
class AsUser {
 public:
  // The account lasts for this object's lifetime; the destructor removes the variable rather than
  // restoring an earlier value.
  explicit AsUser(const char* user) { ::setenv("WINSIM_USER", user, 1); }
  ~AsUser() { ::unsetenv("WINSIM_USER"); }
};

}  // namespace

class KnownFolders : public winsim::testing::MachineTest {};

TEST_F(KnownFolders, FoldersOfTheCallingUser) {
  EXPECT_EQ(Folder(FOLDERID_ProgramData), L"C:\\ProgramData");
  EXPECT_EQ(Folder(FOLDERID_LocalAppData), L"C:\\Users\\User\\AppData\\Local");
  EXPECT_EQ(Folder(FOLDERID_RoamingAppData), L"C:\\Users\\User\\AppData\\Roaming");
}

// SYSTEM's per-user folders lie in the system profile, while ProgramData is the same for every
// account.
TEST_F(KnownFolders, SystemAccountGetsTheSystemProfile) {
  AsUser system("SYSTEM");
  const std::wstring profile = L"C:\\Windows\\System32\\config\\systemprofile";
  EXPECT_EQ(Folder(FOLDERID_LocalAppData), profile + L"\\AppData\\Local");
  EXPECT_EQ(Folder(FOLDERID_RoamingAppData), profile + L"\\AppData\\Roaming");
  EXPECT_EQ(Folder(FOLDERID_ProgramData), L"C:\\ProgramData");
}

// ProgramData is still returned and exists again after the whole C tree is removed.
TEST_F(KnownFolders, SystemFoldersExistEvenOnANewRoot) {
  fs::remove_all(machine_.root() / "C");
  EXPECT_EQ(Folder(FOLDERID_ProgramData), L"C:\\ProgramData");
  EXPECT_TRUE(MachineFileExists(L"C:\\ProgramData"));
}

// Alice has no profile folder, so the plain call fails with FILE_NOT_FOUND as an HRESULT.
// KF_FLAG_DONT_VERIFY returns the path without creating it, and KF_FLAG_CREATE creates it. After
// that the plain call succeeds.
TEST_F(KnownFolders, MissingFolderIsCreatedOnlyWhenAsked) {
  AsUser alice("Alice");
  const std::wstring local = L"C:\\Users\\Alice\\AppData\\Local";
  EXPECT_EQ(Folder(FOLDERID_LocalAppData), Hr(HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)));
  EXPECT_FALSE(MachineFileExists(local));
  EXPECT_EQ(Folder(FOLDERID_LocalAppData, KF_FLAG_DONT_VERIFY), local);
  EXPECT_FALSE(MachineFileExists(local));
  EXPECT_EQ(Folder(FOLDERID_LocalAppData, KF_FLAG_CREATE), local);
  EXPECT_NE(GetFileAttributesW(local.c_str()) & FILE_ATTRIBUTE_DIRECTORY, 0u);
  EXPECT_EQ(Folder(FOLDERID_LocalAppData), local);
}

TEST_F(KnownFolders, TokensNameTheirAccount) {
  // A registered access token names its account, which picks the folders whatever WINSIM_USER
  // says.
  HANDLE token = winsim::RegisterKernelObject(std::make_shared<winsim::AccessToken>("SYSTEM"));
  EXPECT_EQ(Folder(FOLDERID_RoamingAppData, 0, token),
            L"C:\\Windows\\System32\\config\\systemprofile\\AppData\\Roaming");
  CloseHandle(token);
  // A handle that is no token (or no longer open) names no account.
  HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  EXPECT_EQ(Folder(FOLDERID_RoamingAppData, 0, event), Hr(E_INVALIDARG));
  EXPECT_EQ(Folder(FOLDERID_RoamingAppData, 0, token), Hr(E_INVALIDARG));
  CloseHandle(event);
}

TEST_F(KnownFolders, UnknownFolderAndMissingOutput) {
  const GUID unknown = {0x12345678, 0x1234, 0x1234, {1, 2, 3, 4, 5, 6, 7, 8}};
  EXPECT_EQ(Folder(unknown), Hr(E_INVALIDARG));
  EXPECT_EQ(SHGetKnownFolderPath(FOLDERID_ProgramData, 0, nullptr, nullptr), E_INVALIDARG);
}

// A folder made on machine a must be gone on machine b, so no state carries over between fresh
// machines.
TEST(KnownFoldersIsolation, EachFreshMachineHasItsOwnFolders) {
  {
    winsim::testing::FreshMachine a;
    const std::wstring folder = Folder(FOLDERID_ProgramData, KF_FLAG_CREATE);
    EXPECT_EQ(folder, L"C:\\ProgramData");
    winsim::testing::MakeMachineFolder(folder + L"\\ORVANE");
    EXPECT_TRUE(MachineFileExists(L"C:\\ProgramData\\ORVANE"));
  }
  winsim::testing::FreshMachine b;
  EXPECT_EQ(Folder(FOLDERID_ProgramData), L"C:\\ProgramData");
  EXPECT_FALSE(MachineFileExists(L"C:\\ProgramData\\ORVANE"));
}

// Both separator kinds are handled, and a trailing separator is stripped first. A root is kept and
// returns FALSE, a bare name becomes empty with TRUE, and null returns FALSE.
TEST(PathRemoveFileSpec, RemovesTheLastElement) {
  struct Case {
    std::wstring in;
    std::wstring out;
    BOOL removed;
  };
  const Case cases[] = {
      {L"C:\\Program Files\\Orvane\\OrvaneService.exe", L"C:\\Program Files\\Orvane", TRUE},
      {L"C:/Program Files/Orvane/OrvaneService.exe", L"C:/Program Files/Orvane", TRUE},
      {L"C:\\Orvane\\sub/file", L"C:\\Orvane\\sub", TRUE},
      {L"C:\\Orvane\\", L"C:\\Orvane", TRUE},
      {L"\\file", L"\\", TRUE},
      {L"C:\\file", L"C:\\", TRUE},
      {L"file.txt", L"", TRUE},
      {L"\\", L"\\", FALSE},
      {L"C:\\", L"C:\\", FALSE},
      {L"", L"", FALSE},
  };
  for (const Case& c : cases) {
    std::wstring buffer = c.in;
    EXPECT_EQ(PathRemoveFileSpecW(buffer.data()), c.removed) << c.in;
    // The function writes a terminator inside the buffer without changing the string's size, so
    // the result is read up to the first null.
    EXPECT_EQ(std::wstring(buffer.c_str()), c.out) << c.in;
  }
  EXPECT_FALSE(PathRemoveFileSpecW(nullptr));
}

TEST_F(KnownFolders, PathFileExistsSeesFilesAndFolders) {
  winsim::testing::PlantFile(L"C:\\ProgramData\\present.txt", "x");
  EXPECT_TRUE(PathFileExistsW(L"c:/programdata/PRESENT.TXT"));
  EXPECT_TRUE(PathFileExistsW(L"C:\\ProgramData"));
  // The error is cleared first, so the codes checked below come from the failing calls.
  SetLastError(ERROR_SUCCESS);
  EXPECT_FALSE(PathFileExistsW(L"C:\\ProgramData\\absent.txt"));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  EXPECT_FALSE(PathFileExistsW(L"ProgramData\\present.txt"));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
}
