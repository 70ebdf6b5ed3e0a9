#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "win/shellapi.h"
#include "winsim/machine.h"
#include "winsim/shell_log.h"
#include "winsim/testing/fresh_machine.h"

namespace {

namespace fs = std::filesystem;

class ShellExecuteTest : public winsim::testing::MachineTest {
 protected:
  void SetUp() override {
    winsim::EnsureMachineTree();
    folder_ = winsim::DriveRoot() / "Games" / "X";
    fs::create_directories(folder_);
    std::ofstream(folder_ / "game.exe") << "MZ";
  }
  fs::path folder_;
};

INT_PTR Code(HINSTANCE h) { return reinterpret_cast<INT_PTR>(h); }

TEST_F(ShellExecuteTest, RecordsAnAcceptedStartAndAnswersAboveThirtyTwo) {
  const std::string file = folder_.string() + "\\game.exe";
  const INT_PTR r =
      Code(ShellExecuteA(nullptr, "open", file.c_str(), "-a b", folder_.c_str(), SW_SHOW));
  EXPECT_GT(r, 32);
  const std::wstring wide = folder_.wstring();
  EXPECT_GT(Code(ShellExecuteW(nullptr, nullptr, L"game.exe", L"", wide.c_str(), SW_SHOWNORMAL)),
            32);
  const auto log = winsim::shell::ExecutionLog();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0].verb, "open");
  EXPECT_EQ(log[0].file, file);
  EXPECT_EQ(log[0].parameters, "-a b");
  EXPECT_EQ(log[0].directory, folder_.string());
  EXPECT_EQ(log[0].show, SW_SHOW);
  EXPECT_EQ(log[0].user, winsim::CurrentUser());
  EXPECT_EQ(log[1].verb, "");
  EXPECT_EQ(log[1].file, "game.exe");
}

TEST_F(ShellExecuteTest, RefusesWhatCannotBeStartedWithTheDocumentedCodes) {
  const std::string missing_file = (folder_ / "none.exe").string();
  const std::string missing_path = (folder_ / "no" / "none.exe").string();
  const std::string file = (folder_ / "game.exe").string();
  const std::string missing_folder = (folder_ / "nowhere").string();
  struct Case {
    const char* verb;
    std::string file;
    std::string folder;
    INT_PTR code;
  } cases[] = {
      {"open", missing_file, "", ERROR_FILE_NOT_FOUND},
      {"open", missing_path, "", ERROR_PATH_NOT_FOUND},
      {"open", "", "", ERROR_FILE_NOT_FOUND},
      {"open", file, missing_folder, ERROR_PATH_NOT_FOUND},
      {"frobnicate", file, "", SE_ERR_NOASSOC},
  };
  for (const Case& c : cases) {
    const INT_PTR r =
        Code(ShellExecuteA(nullptr, c.verb, c.file.c_str(), "", c.folder.c_str(), SW_SHOW));
    EXPECT_EQ(r, c.code) << c.file;
    EXPECT_EQ(static_cast<INT_PTR>(GetLastError()), c.code);
  }
  EXPECT_TRUE(winsim::shell::ExecutionLog().empty()) << "nothing refused is recorded";
}

}  // namespace
