#include <gtest/gtest.h>

#include <filesystem>

#include "process/command_line.h"
#include "win/windows.h"
#include "winsim/machine.h"
#include "winsim/testing/fresh_machine.h"
#include "winsim/testing/machine_files.h"

namespace {

TEST(CommandLine, SplitsAsWindowsDoes) {
  struct Case {
    std::string line;
    std::vector<std::string> args;
  };
  // Each row is a line and the words it must give. In "c\"d" one backslash (2·0+1) gives only a
  // quote. In e\\\"f three (2·1+1) give one backslash and a quote. In "a\\" two give one backslash
  // and end the quoting.
  const Case cases[] = {
      {R"("C:\Program Files\Orvane\OrvaneService.exe")",
       {R"(C:\Program Files\Orvane\OrvaneService.exe)"}},
      {R"(/opt/svc a b)", {"/opt/svc", "a", "b"}},
      {R"("/opt/my svc" "two words"   three)", {"/opt/my svc", "two words", "three"}},
      {R"(C:\dir\prog.exe a\\b "c\"d" e\\\"f)",
       {R"(C:\dir\prog.exe)", R"(a\\b)", R"(c"d)", R"(e\"f)"}},
      {R"(p "a\\" b)", {"p", R"(a\)", "b"}},
      {R"(p "a""b")", {"p", R"(a"b)"}},
      {R"(p "")", {"p", ""}},
      {R"("C:\a\prog.exe"arg)", {R"(C:\a\prog.exe)", "arg"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(winsim::process::SplitCommandLine(c.line), c.args);
  }
}

TEST(CommandLine, ProgramsAreFoundByTheirWindowsPaths) {
  winsim::testing::FreshMachine machine;
  // Run.exe gets an execute bit and data.txt does not, so data.txt is found but is not runnable
  // and gives ERROR_ACCESS_DENIED (5).
  winsim::testing::PlantFile(L"C:\\Tools\\Run.exe", "#!/bin/sh\n");
  winsim::testing::PlantFile(L"C:\\Tools\\data.txt", "x");
  std::filesystem::permissions(winsim::testing::HostPathOf(L"C:\\Tools\\Run.exe"),
                               std::filesystem::perms::owner_exec,
                               std::filesystem::perm_options::add);
  // "/opt/bin/svc" has no drive and "C:Run.exe" has no root folder, so neither is a Windows path
  // and both give ERROR_PATH_NOT_FOUND.
  struct Case {
    std::wstring name;
    std::uint32_t error;
  } cases[] = {
      {L"C:\\Tools\\Run.exe", 0},
      {L"\\??\\c:\\tools\\RUN.EXE", 0},
      {L"c:/TOOLS/run.exe", 0},
      {L"C:\\Tools\\Missing.exe", ERROR_FILE_NOT_FOUND},
      {L"C:\\Nowhere\\Run.exe", ERROR_PATH_NOT_FOUND},
      {L"C:\\Tools\\data.txt", ERROR_ACCESS_DENIED},
      {L"/opt/bin/svc", ERROR_PATH_NOT_FOUND},
      {L"C:Run.exe", ERROR_PATH_NOT_FOUND},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name.begin(), c.name.end()));
    const winsim::process::FoundProgram found = winsim::process::FindProgram(c.name);
    EXPECT_EQ(found.error, c.error);
    if (c.error == 0) {
      // Every row that succeeds must give the same stored spelling, whatever case, slashes or
      // prefix it was written with.
      EXPECT_EQ(found.windows, L"C:\\Tools\\Run.exe");
      // The host file lies under the machine root, in a folder named by the drive letter.
      EXPECT_EQ(found.host, winsim::MachineRoot() / "C" / "Tools" / "Run.exe");
    }
  }
}

}  // namespace
