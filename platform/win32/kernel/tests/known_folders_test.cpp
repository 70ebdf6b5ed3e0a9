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

namespace fs = std::filesystem;

namespace {

std::wstring Wide(const fs::path& p) {
  const std::string s = p.string();
  return std::wstring(s.begin(), s.end());
}

// The folder as SHGetKnownFolderPath gives it, or the failing HRESULT as text.
std::wstring Folder(REFKNOWNFOLDERID id, DWORD flags = 0, HANDLE token = nullptr) {
  PWSTR path = reinterpret_cast<PWSTR>(std::uintptr_t{1});  // proves it is reset on failure
  const HRESULT hr = SHGetKnownFolderPath(id, flags, token, &path);
  if (FAILED(hr)) {
    EXPECT_EQ(path, nullptr);
    return L"hr=" + std::to_wstring(static_cast<DWORD>(hr));
  }
  std::wstring result(path);
  CoTaskMemFree(path);
  return result;
}

std::wstring Hr(HRESULT hr) { return L"hr=" + std::to_wstring(static_cast<DWORD>(hr)); }

// Runs a test as another account, the way processes of the service manager run as SYSTEM.
class AsUser {
 public:
  explicit AsUser(const char* user) { ::setenv("WINSIM_USER", user, 1); }
  ~AsUser() { ::unsetenv("WINSIM_USER"); }
};

}  // namespace

class KnownFolders : public winsim::testing::MachineTest {};

TEST_F(KnownFolders, FoldersOfTheCallingUser) {
  EXPECT_EQ(Folder(FOLDERID_ProgramData), Wide(machine_.root() / "C" / "ProgramData"));
  EXPECT_EQ(Folder(FOLDERID_LocalAppData),
            Wide(machine_.root() / "C" / "Users" / "User" / "AppData" / "Local"));
  EXPECT_EQ(Folder(FOLDERID_RoamingAppData),
            Wide(machine_.root() / "C" / "Users" / "User" / "AppData" / "Roaming"));
}

TEST_F(KnownFolders, SystemAccountGetsTheSystemProfile) {
  AsUser system("SYSTEM");
  const fs::path profile =
      machine_.root() / "C" / "Windows" / "System32" / "config" / "systemprofile";
  EXPECT_EQ(Folder(FOLDERID_LocalAppData), Wide(profile / "AppData" / "Local"));
  EXPECT_EQ(Folder(FOLDERID_RoamingAppData), Wide(profile / "AppData" / "Roaming"));
  EXPECT_EQ(Folder(FOLDERID_ProgramData), Wide(machine_.root() / "C" / "ProgramData"));
}

TEST_F(KnownFolders, SystemFoldersExistEvenOnANewRoot) {
  fs::remove_all(machine_.root() / "C");
  EXPECT_EQ(Folder(FOLDERID_ProgramData), Wide(machine_.root() / "C" / "ProgramData"));
  EXPECT_TRUE(fs::is_directory(machine_.root() / "C" / "ProgramData"));
}

TEST_F(KnownFolders, MissingFolderIsCreatedOnlyWhenAsked) {
  AsUser alice("Alice");
  const fs::path local = machine_.root() / "C" / "Users" / "Alice" / "AppData" / "Local";
  EXPECT_EQ(Folder(FOLDERID_LocalAppData), Hr(HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)));
  EXPECT_FALSE(fs::exists(local));
  EXPECT_EQ(Folder(FOLDERID_LocalAppData, KF_FLAG_DONT_VERIFY), Wide(local));
  EXPECT_FALSE(fs::exists(local));
  EXPECT_EQ(Folder(FOLDERID_LocalAppData, KF_FLAG_CREATE), Wide(local));
  EXPECT_TRUE(fs::is_directory(local));
  EXPECT_EQ(Folder(FOLDERID_LocalAppData), Wide(local));
}

TEST_F(KnownFolders, TokensNameTheirAccount) {
  HANDLE token = winsim::RegisterKernelObject(std::make_shared<winsim::AccessToken>("SYSTEM"));
  EXPECT_EQ(Folder(FOLDERID_RoamingAppData, 0, token),
            Wide(winsim::UserRoamingAppDataDir(winsim::kSystemUser)));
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

TEST(KnownFoldersIsolation, EachFreshMachineHasItsOwnFolders) {
  std::wstring first;
  {
    winsim::testing::FreshMachine a;
    first = Folder(FOLDERID_ProgramData, KF_FLAG_CREATE);
    EXPECT_EQ(first, Wide(a.root() / "C" / "ProgramData"));
    fs::create_directories(fs::path(std::string(first.begin(), first.end())) / "ORVANE");
  }
  winsim::testing::FreshMachine b;
  const std::wstring second = Folder(FOLDERID_ProgramData);
  EXPECT_NE(second, first);
  EXPECT_FALSE(fs::exists(fs::path(std::string(second.begin(), second.end())) / "ORVANE"));
}

TEST(PathRemoveFileSpec, RemovesTheLastElement) {
  struct Case {
    std::wstring in;
    std::wstring out;
    BOOL removed;
  };
  const Case cases[] = {
      {L"/opt/orvane/OrvaneService", L"/opt/orvane", TRUE},
      {L"C:\\Program Files\\Orvane\\OrvaneService.exe", L"C:\\Program Files\\Orvane", TRUE},
      {L"/opt/orvane\\sub/file", L"/opt/orvane\\sub", TRUE},
      {L"/opt/orvane/", L"/opt/orvane", TRUE},
      {L"/file", L"/", TRUE},
      {L"C:\\file", L"C:\\", TRUE},
      {L"file.txt", L"", TRUE},
      {L"/", L"/", FALSE},
      {L"C:\\", L"C:\\", FALSE},
      {L"", L"", FALSE},
  };
  for (const Case& c : cases) {
    std::wstring buffer = c.in;
    EXPECT_EQ(PathRemoveFileSpecW(buffer.data()), c.removed) << c.in;
    EXPECT_EQ(std::wstring(buffer.c_str()), c.out) << c.in;
  }
  EXPECT_FALSE(PathRemoveFileSpecW(nullptr));
}

TEST_F(KnownFolders, PathFileExistsSeesFilesAndFolders) {
  std::ofstream(winsim::ProgramDataDir() / "present.txt") << "x";
  EXPECT_TRUE(PathFileExistsW(Wide(winsim::ProgramDataDir() / "present.txt").c_str()));
  EXPECT_TRUE(PathFileExistsW(Wide(winsim::ProgramDataDir()).c_str()));
  SetLastError(ERROR_SUCCESS);
  EXPECT_FALSE(PathFileExistsW(Wide(winsim::ProgramDataDir() / "absent.txt").c_str()));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}
