// winsim reg and winsim shell log: what a developer sets up and reads from the command line is
// what the API sees and records.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "win/registry.h"
#include "win/shellapi.h"
#include "winsim/machine.h"
#include "winsim/testing/fresh_machine.h"
#include "winsim/testing/machine_files.h"

namespace {

struct WinsimRun {
  int status;
  std::string output;
};

WinsimRun Winsim(const std::string& args) {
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

class WinsimRegCommand : public winsim::testing::MachineTest {};

TEST_F(WinsimRegCommand, SetValuesAreWhatTheApiReadsAndListShows) {
  const std::string key = R"('HKLM\SOFTWARE\WOW6432Node\Vendor\App')";
  EXPECT_EQ(Winsim("reg set " + key + " InstallLocation sz 'C:\\App'").status, 0);
  EXPECT_EQ(Winsim("reg set " + key + " Raw sz_nonul abc").status, 0);
  EXPECT_EQ(Winsim("reg set " + key + " Version dword 0x10").status, 0);
  EXPECT_EQ(Winsim("reg set " + key + " Bad qword 1").status, 2);
  EXPECT_EQ(Winsim("reg set 'HKXX\\Foo' a sz b").status, 2);

  HKEY h = nullptr;
  ASSERT_EQ(
      RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Vendor\\App", 0, KEY_READ | KEY_WOW64_32KEY, &h),
      ERROR_SUCCESS);
  DWORD version = 0, size = sizeof version, type = 0;
  EXPECT_EQ(
      RegQueryValueExA(h, "Version", nullptr, &type, reinterpret_cast<BYTE*>(&version), &size),
      ERROR_SUCCESS);
  EXPECT_EQ(type, static_cast<DWORD>(REG_DWORD));
  EXPECT_EQ(version, 16u);
  RegCloseKey(h);

  const WinsimRun list = Winsim("reg list 'HKLM\\SOFTWARE\\WOW6432Node\\Vendor'");
  EXPECT_EQ(list.output, "App\\\n");
  const WinsimRun values = Winsim("reg list " + key);
  EXPECT_NE(values.output.find("InstallLocation  REG_SZ  C:\\App\n"), std::string::npos)
      << values.output;
  EXPECT_NE(values.output.find("Raw  REG_SZ  abc  (no null)\n"), std::string::npos);
  EXPECT_NE(values.output.find("Version  REG_DWORD  0x00000010\n"), std::string::npos);
  EXPECT_EQ(Winsim("reg delete 'HKLM\\SOFTWARE\\WOW6432Node\\Vendor'").status, 0);
  EXPECT_EQ(Winsim("reg list " + key).status, 1);
}

TEST_F(WinsimRegCommand, ShellLogShowsEachRecordedStart) {
  winsim::testing::PlantFile(L"C:\\Tools\\tool.exe", "MZ");
  ASSERT_GT(reinterpret_cast<INT_PTR>(
                ShellExecuteA(nullptr, "open", "c:\\tools\\TOOL.exe", "-x", "", SW_SHOW)),
            32);
  const WinsimRun run = Winsim("shell log");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.output,
            "user=User verb=open file=c:\\tools\\TOOL.exe parameters=-x directory= show=5\n");
  EXPECT_EQ(Winsim("shell").status, 2);
}

}  // namespace
