/*
 * Checks ShellExecuteA/W on a machine with one planted file. Accepted starts must answer above 32
 * and be recorded as passed, with relative files found through the working folder and URLs not
 * looked up. Each refusal must both return and set the expected code, and none may be recorded.
 */
#include <gtest/gtest.h>

#include "win/shellapi.h"
#include "winsim/machine.h"
#include "winsim/shell_log.h"
#include "winsim/testing/fresh_machine.h"
#include "winsim/testing/machine_files.h"

namespace {

class ShellExecuteTest : public winsim::testing::MachineTest {
 protected:
  // Each test starts with C:\Games\X\game.exe planted, so the folder C:\Games\X exists and holds a
  // known file.
  void SetUp() override { winsim::testing::PlantFile(L"C:\\Games\\X\\game.exe", "MZ"); }
};

INT_PTR Code(HINSTANCE h) { return reinterpret_cast<INT_PTR>(h); }

TEST_F(ShellExecuteTest, RecordsAnAcceptedStartAsAskedAndAnswersAboveThirtyTwo) {
  // Forward slashes and a different case still find the planted file, yet the log keeps the text
  // as passed.
  const INT_PTR r = Code(ShellExecuteA(nullptr, "open", "c:/games/x/GAME.EXE", "-a b",
                                       "C:\\Games\\X", SW_SHOW));
  EXPECT_GT(r, 32);
  EXPECT_GT(Code(ShellExecuteW(nullptr, nullptr, L"game.exe", L"", L"\\\\?\\C:\\Games\\X",
                               SW_SHOWNORMAL)),
            32);
  EXPECT_GT(Code(ShellExecuteW(nullptr, L"open", L"steam://rungameid/42", nullptr, nullptr,
                               SW_SHOW)),
            32)
      << "a URL goes to its handler unchecked";
  const auto log = winsim::shell::ExecutionLog();
  ASSERT_EQ(log.size(), 3u);
  EXPECT_EQ(log[0].verb, "open");
  EXPECT_EQ(log[0].file, "c:/games/x/GAME.EXE");
  EXPECT_EQ(log[0].parameters, "-a b");
  EXPECT_EQ(log[0].directory, R"(C:\Games\X)");
  EXPECT_EQ(log[0].show, SW_SHOW);
  EXPECT_EQ(log[0].user, winsim::CurrentUser());
  EXPECT_EQ(log[1].verb, "");
  EXPECT_EQ(log[1].file, "game.exe");
  EXPECT_EQ(log[1].directory, R"(\\?\C:\Games\X)");
  EXPECT_EQ(log[2].file, "steam://rungameid/42");
}

TEST_F(ShellExecuteTest, RefusesWhatCannotBeStartedWithTheDocumentedCodes) {
  // The planted file's real host location, which must be refused because it does not parse as a
  // Windows path.
  const std::string host_file =
      (winsim::MachineRoot() / "C" / "Games" / "X" / "game.exe").string();
  struct Case {
    const char* verb;
    std::string file;
    std::string folder;
    INT_PTR code;
  } cases[] = {
      {"open", R"(C:\Games\X\none.exe)", "", ERROR_FILE_NOT_FOUND},
      {"open", R"(C:\Games\X\no\none.exe)", "", ERROR_PATH_NOT_FOUND},
      {"open", "none.exe", R"(C:\Games\X)", ERROR_FILE_NOT_FOUND},
      {"open", "", "", ERROR_FILE_NOT_FOUND},
      {"open", R"(C:\Games\X\game.exe)", R"(C:\Games\X\nowhere)", ERROR_PATH_NOT_FOUND},
      {"open", R"(C:\Games\X\game.exe)", "/tmp", ERROR_PATH_NOT_FOUND},
      {"open", host_file, "", ERROR_PATH_NOT_FOUND},  // a host path is no Windows path
      {"open", R"(C:\Games\X\ga|me.exe)", "", ERROR_INVALID_NAME},
      {"frobnicate", R"(C:\Games\X\game.exe)", "", SE_ERR_NOASSOC},
  };
  for (const Case& c : cases) {
    const INT_PTR r =
        Code(ShellExecuteA(nullptr, c.verb, c.file.c_str(), "", c.folder.c_str(), SW_SHOW));
    EXPECT_EQ(r, c.code) << c.file;
    // For every case, the last error must equal the returned code.
    EXPECT_EQ(static_cast<INT_PTR>(GetLastError()), c.code);
  }
  EXPECT_TRUE(winsim::shell::ExecutionLog().empty()) << "nothing refused is recorded";
}

}  // namespace
