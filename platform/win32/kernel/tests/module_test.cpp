#include <stdio.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "win/windows.h"
#include "winsim/testing/fresh_machine.h"
#include "winsim/testing/machine_files.h"

namespace fs = std::filesystem;

namespace {

std::wstring Wide(const std::string& s) { return std::wstring(s.begin(), s.end()); }
std::string Narrow(const std::wstring& s) { return std::string(s.begin(), s.end()); }
std::wstring WindowsPath(const fs::path& host) { return winsim::testing::WindowsPathOf(host); }

fs::path OwnExecutable() { return fs::read_symlink("/proc/self/exe"); }

fs::path TestModulePath() { return OwnExecutable().parent_path() / WINSIM_TEST_MODULE_NAME; }

using AnswerFn = int (*)();

// Runs a test body from another current folder, so the executable's folder is what is searched.
class OtherCurrentFolder {
 public:
  explicit OtherCurrentFolder(const fs::path& folder) : previous_(fs::current_path()) {
    fs::current_path(folder);
  }
  ~OtherCurrentFolder() { fs::current_path(previous_); }

 private:
  fs::path previous_;
};

}  // namespace

TEST(ModuleFileName, NullModuleIsTheOwnExecutable) {
  wchar_t wide[4096] = {};
  const DWORD length = GetModuleFileNameW(nullptr, wide, 4096);
  EXPECT_EQ(std::wstring(wide), WindowsPath(OwnExecutable()));
  EXPECT_EQ(length, std::wcslen(wide));
  char narrow[4096] = {};
  EXPECT_EQ(GetModuleFileNameA(nullptr, narrow, sizeof narrow), length);
  EXPECT_EQ(std::string(narrow), Narrow(WindowsPath(OwnExecutable())));
}

TEST(ModuleFileName, TruncatesAndTerminatesWhenTheBufferIsShort) {
  const std::wstring full = WindowsPath(OwnExecutable());
  const DWORD len = static_cast<DWORD>(full.size());
  struct Case {
    DWORD size;
    DWORD result;
    DWORD error;  // expected last error; ERROR_SUCCESS means "left as it was"
    std::wstring text;
  };
  const Case cases[] = {
      {len + 5, len, ERROR_SUCCESS, full},
      {len + 1, len, ERROR_SUCCESS, full},
      {len, len, ERROR_INSUFFICIENT_BUFFER, full.substr(0, len - 1)},
      {2, 2, ERROR_INSUFFICIENT_BUFFER, full.substr(0, 1)},
      {1, 1, ERROR_INSUFFICIENT_BUFFER, L""},
      {0, 0, ERROR_INSUFFICIENT_BUFFER, L"untouched"},
  };
  for (const Case& c : cases) {
    std::wstring buffer(len + 16, L'#');
    std::wcscpy(buffer.data(), L"untouched");
    SetLastError(ERROR_SUCCESS);
    EXPECT_EQ(GetModuleFileNameW(nullptr, buffer.data(), c.size), c.result) << c.size;
    EXPECT_EQ(GetLastError(), c.error) << c.size;
    EXPECT_EQ(std::wstring(buffer.c_str()), c.text) << c.size;
  }
}

TEST(ModuleFileName, NarrowFormTruncatesTheSameWay) {
  const std::string full = Narrow(WindowsPath(OwnExecutable()));
  char buffer[8] = "xxxxxxx";
  SetLastError(ERROR_SUCCESS);
  EXPECT_EQ(GetModuleFileNameA(nullptr, buffer, 4), 4u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_EQ(std::string(buffer), full.substr(0, 3));
}

TEST(LoadLibrary, AbsolutePathLoadsAndResolvesExports) {
  const fs::path path = TestModulePath();
  HMODULE module = LoadLibraryW(WindowsPath(path).c_str());
  ASSERT_NE(module, nullptr) << GetLastError();

  wchar_t name[4096] = {};
  EXPECT_GT(GetModuleFileNameW(module, name, 4096), 0u);
  EXPECT_EQ(std::wstring(name), WindowsPath(path));

  // Through void (*)(), the one function type a cast may pass without a type warning.
  auto answer = reinterpret_cast<AnswerFn>(
      reinterpret_cast<void (*)()>(GetProcAddress(module, "WinsimTestModuleAnswer")));
  ASSERT_NE(answer, nullptr);
  EXPECT_EQ(answer(), 42);

  SetLastError(ERROR_SUCCESS);
  EXPECT_EQ(GetProcAddress(module, "NoSuchExport"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PROC_NOT_FOUND));
  SetLastError(ERROR_SUCCESS);
  EXPECT_EQ(GetProcAddress(module, reinterpret_cast<LPCSTR>(std::uintptr_t{1})), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PROC_NOT_FOUND));

  EXPECT_TRUE(FreeLibrary(module));
  // Once its last reference is gone the module is no longer known.
  SetLastError(ERROR_SUCCESS);
  EXPECT_EQ(GetModuleFileNameW(module, name, 4096), 0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
  EXPECT_FALSE(FreeLibrary(module));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
}

TEST(LoadLibrary, BareNameIsFoundInTheExecutablesFolder) {
  winsim::testing::FreshMachine machine;
  OtherCurrentFolder elsewhere(machine.root());
  const std::string file = WINSIM_TEST_MODULE_NAME;
  const std::string stem = fs::path(file).stem().string();
  // With the extension, without it (".dll" is added), and with a trailing dot (none added).
  for (const std::string& name : {file, stem}) {
    HMODULE module = LoadLibraryW(Wide(name).c_str());
    ASSERT_NE(module, nullptr) << name;
    wchar_t path[4096] = {};
    GetModuleFileNameW(module, path, 4096);
    EXPECT_EQ(std::wstring(path), WindowsPath(TestModulePath())) << name;
    EXPECT_TRUE(FreeLibrary(module));
  }
  SetLastError(ERROR_SUCCESS);
  EXPECT_EQ(LoadLibraryW(Wide(stem + ".").c_str()), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
}

// A library reports the Windows path it was loaded by, in the case its file has, even when the
// file there is a link to the build's library.
TEST(LoadLibrary, ALibraryLoadedThroughALinkReportsItsWindowsPath) {
  winsim::testing::FreshMachine machine;
  winsim::testing::MakeMachineFolder(L"C:\\Program Files\\Orvane");
  const fs::path link = winsim::testing::HostPathOf(L"C:\\Program Files\\Orvane\\Helper.dll");
  fs::create_symlink(TestModulePath(), link);
  HMODULE module = LoadLibraryW(L"\\\\?\\C:\\PROGRAM FILES\\orvane\\helper.dll");
  ASSERT_NE(module, nullptr) << GetLastError();
  wchar_t name[4096] = {};
  ASSERT_GT(GetModuleFileNameW(module, name, 4096), 0u);
  EXPECT_EQ(std::wstring(name), L"C:\\Program Files\\Orvane\\Helper.dll");
  EXPECT_EQ(GetModuleHandleW(L"HELPER.DLL"), module);
  EXPECT_TRUE(FreeLibrary(module));
}

TEST(LoadLibrary, LoadingTwiceSharesOneReferenceCountedModule) {
  const std::wstring path = WindowsPath(TestModulePath());
  HMODULE first = LoadLibraryW(path.c_str());
  HMODULE second = LoadLibraryW(path.c_str());
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first, second);
  EXPECT_TRUE(FreeLibrary(first));
  EXPECT_NE(GetProcAddress(second, "WinsimTestModuleAnswer"), nullptr);
  EXPECT_TRUE(FreeLibrary(second));
  EXPECT_EQ(GetProcAddress(second, "WinsimTestModuleAnswer"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
}

TEST(LoadLibrary, FailuresGiveWindowsErrorNumbers) {
  winsim::testing::FreshMachine machine;
  winsim::testing::PlantFile(L"C:\\Tools\\notes.dll", "plain text");
  struct Case {
    std::wstring name;
    DWORD error;
  };
  const Case cases[] = {
      {L"C:\\Tools\\missing.dll", ERROR_MOD_NOT_FOUND},
      {L"no_such_library.dll", ERROR_MOD_NOT_FOUND},
      {L"C:\\Tools", ERROR_MOD_NOT_FOUND},  // a folder is no library
      {L"c:/TOOLS/Notes.DLL", ERROR_BAD_EXE_FORMAT},
      {L"Tools\\notes.dll", ERROR_MOD_NOT_FOUND},  // no Windows path
      {Wide(TestModulePath().string()), ERROR_MOD_NOT_FOUND},  // a host path is none either
      {L"", ERROR_INVALID_PARAMETER},
  };
  for (const Case& c : cases) {
    SetLastError(ERROR_SUCCESS);
    EXPECT_EQ(LoadLibraryW(c.name.c_str()), nullptr);
    EXPECT_EQ(GetLastError(), c.error);
  }
  SetLastError(ERROR_SUCCESS);
  EXPECT_EQ(GetProcAddress(reinterpret_cast<HMODULE>(std::uintptr_t{0x1234}), "x"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
}

namespace {

std::string EntryPointCalls() {
  const char* calls = std::getenv("WINSIM_TEST_MODULE_CALLS");
  return calls ? calls : "";
}

}  // namespace

TEST(LoadLibrary, EntryPointSeesTheFirstLoadAndTheLastFree) {
  unsetenv("WINSIM_TEST_MODULE_CALLS");
  const std::wstring path = WindowsPath(TestModulePath());
  HMODULE first = LoadLibraryW(path.c_str());
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(EntryPointCalls(), "A");
  HMODULE second = LoadLibraryW(path.c_str());
  EXPECT_EQ(EntryPointCalls(), "A");  // a further reference initialises nothing
  EXPECT_TRUE(FreeLibrary(second));
  EXPECT_EQ(EntryPointCalls(), "A");
  EXPECT_TRUE(FreeLibrary(first));
  EXPECT_EQ(EntryPointCalls(), "AD");
}

TEST(LoadLibrary, RefusedAttachFailsTheLoadAfterADetach) {
  unsetenv("WINSIM_TEST_MODULE_CALLS");
  setenv("WINSIM_TEST_MODULE_REFUSE", "1", 1);
  SetLastError(ERROR_SUCCESS);
  EXPECT_EQ(LoadLibraryW(WindowsPath(TestModulePath()).c_str()), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DLL_INIT_FAILED));
  EXPECT_EQ(EntryPointCalls(), "AD");
  unsetenv("WINSIM_TEST_MODULE_REFUSE");
  HMODULE module = LoadLibraryW(WindowsPath(TestModulePath()).c_str());
  ASSERT_NE(module, nullptr);
  EXPECT_EQ(EntryPointCalls(), "ADA");
  EXPECT_TRUE(FreeLibrary(module));
}

namespace {

// Runs the exit-order probe and returns what it printed.
std::string RunProbe(const std::string& argument) {
  const std::string command = "WINSIM_TEST_MODULE_PRINT=1 '" +
                              (OwnExecutable().parent_path() / "winsim_exit_order_probe").string() +
                              "' " + argument;
  std::string output;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return output;
  char buffer[256];
  std::size_t count = 0;
  while ((count = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, count);
  EXPECT_EQ(::pclose(pipe), 0) << output;
  return output;
}

}  // namespace

// As on Windows: at process exit the executable's statics go first, while a library it loaded
// still has its own; then the library is detached (lpvReserved non-null) and its statics go.
TEST(LoadLibrary, ALoadedLibraryOutlivesTheExecutablesStaticsAtExit) {
  EXPECT_EQ(RunProbe(""),
            "loaded\n"
            "executable static: module static alive\n"
            "module detach at process exit\n"
            "module static destroyed\n");
}

TEST(LoadLibrary, TheLastFreeLibraryDetachesThenDestroysTheLibrarysStatics) {
  EXPECT_EQ(RunProbe("free"),
            "loaded\n"
            "module detach\n"
            "module static destroyed\n"
            "freed\n");
}
