#include <string>

#include <gtest/gtest.h>

#include "data_files/data_files.h"
#include "test_support.h"
#include "winsim/machine.h"

namespace {

using namespace files_test;

class DataDir : public ServiceTest {};

TEST_F(DataDir, IsOrvaneUnderProgramData) {
  std::wstring dir;
  ASSERT_TRUE(common::file::GetOrvaneProgramDataDir(dir));
  EXPECT_EQ(dir, L"C:\\ProgramData\\ORVANE");
  EXPECT_TRUE(Log().empty());
}

TEST_F(DataDir, UnknownProgramDataIsLoggedAndLeavesTheOutputAlone) {
  // A machine root that is a file: the system folders cannot exist there.
  const auto blocked = machine_.root() / "not-a-folder";
  winsim::testing::files::Plant(blocked, "x", 0644);  // the machine's root itself, on the host
  ScopedEnv root("WINSIM_ROOT", blocked.string());
  std::wstring dir = L"unchanged";
  EXPECT_FALSE(common::file::GetOrvaneProgramDataDir(dir));
  EXPECT_EQ(dir, L"unchanged");
  // HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND), as a signed number.
  EXPECT_EQ(Log(), (std::vector<Line>{{plog::error, "fail to get path, res -2147024894"}}));
}

}  // namespace
