#include <gtest/gtest.h>

#include "process/command_line.h"
#include "winsim/machine.h"
#include "winsim/testing/fresh_machine.h"

namespace {

TEST(CommandLine, SplitsAsWindowsDoes) {
  struct Case {
    std::string line;
    std::vector<std::string> args;
  };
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

TEST(CommandLine, HostPathMapsWindowsForms) {
  winsim::testing::FreshMachine machine;
  const auto drive = winsim::MachineRoot() / "C";
  EXPECT_EQ(winsim::process::HostPath(R"(C:\Windows\System32\drivers\x.sys)"),
            drive / "Windows/System32/drivers/x.sys");
  EXPECT_EQ(winsim::process::HostPath(R"(\??\c:\x.sys)"), drive / "x.sys");
  EXPECT_EQ(winsim::process::HostPath("/opt/bin/svc"), "/opt/bin/svc");
  EXPECT_EQ(winsim::process::HostPath(R"(/opt/bin\Redirex.sys)"), "/opt/bin/Redirex.sys");
}

}  // namespace
