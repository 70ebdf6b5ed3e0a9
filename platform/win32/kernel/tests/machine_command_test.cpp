#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "winsim/machine.h"
#include "winsim/testing/fresh_machine.h"
#include "winsim/testing/machine_files.h"

namespace {

struct WinsimRun {
  int status;
  std::string output;
};

WinsimRun RunWinsim(const std::string& args) {
  const char* bin = std::getenv("ORVANE_BIN_DIR");
  const std::string command = std::string(bin ? bin : ".") + "/winsim " + args + " 2>&1";
  WinsimRun run{-1, ""};
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return run;
  char chunk[4096];
  while (std::size_t n = std::fread(chunk, 1, sizeof chunk, pipe)) run.output.append(chunk, n);
  const int status = ::pclose(pipe);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

}  // namespace

class MachineCommand : public winsim::testing::MachineTest {};

TEST_F(MachineCommand, ShowPrintsTheRootAndItsTree) {
  winsim::testing::PlantFile(L"C:\\ProgramData\\settings.json", "{\"secret\": \"not shown\"}");
  for (const std::string args : {"machine", "machine show"}) {
    const WinsimRun run = RunWinsim(args);
    EXPECT_EQ(run.status, 0) << args;
    EXPECT_NE(run.output.find("root: " + machine_.root().string() + "\n"), std::string::npos);
    // Sorted by name, two blanks per level, folders marked with '/', files with their size.
    EXPECT_NE(run.output.find("\n    Program Files/\n    ProgramData/\n"
                              "      settings.json (23 bytes)\n    Users/\n"),
              std::string::npos)
        << run.output;
    EXPECT_NE(run.output.find("\n          systemprofile/\n"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("\n  machine/\n"), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("not shown"), std::string::npos);
  }
}

TEST_F(MachineCommand, UnknownWordsGiveUsage) {
  const WinsimRun run = RunWinsim("machine wipe");
  EXPECT_EQ(run.status, 2);
  EXPECT_NE(run.output.find("usage: winsim machine [show]"), std::string::npos);
}

TEST(MachineCommandNoRoot, MissingRootIsReported) {
  winsim::testing::FreshMachine machine;
  std::filesystem::remove_all(machine.root());
  const WinsimRun run = RunWinsim("machine show");
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.output.find("(not created yet)"), std::string::npos);
}
