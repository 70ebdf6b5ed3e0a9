#include <array>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "config/config_file.h"
#include "winsim/testing/fresh_machine.h"
#include "winsim/testing/machine_files.h"

namespace common::config {
namespace {

namespace fs = std::filesystem;
using winsim::testing::HostPathOf;
using winsim::testing::MakeMachineFolder;
using winsim::testing::PlantFile;
using ConfigPathTest = winsim::testing::MachineTest;

TEST_F(ConfigPathTest, GivenPathThatExistsIsTakenUnchanged) {
  PlantFile(L"C:\\elsewhere\\my config.json", "{}");
  for (const wchar_t* given : {L"C:\\elsewhere\\my config.json", L"c:/ELSEWHERE/My Config.json",
                               L"\\\\?\\C:\\elsewhere\\my config.json"}) {
    std::wstring out = L"stale";
    EXPECT_EQ(GetConfigFilePath(out, given), 0) << given;
    EXPECT_EQ(out, given);
  }
}

TEST_F(ConfigPathTest, FailedExistenceTestsClearThePathAndNeverThrow) {
  // A link loop and a folder closed to us (to all but root) fail the test for reasons other
  // than absence; links and modes are set on the host files behind the machine's.
  MakeMachineFolder(L"C:\\locked");
  fs::create_directory_symlink(HostPathOf(L"C:\\b"), HostPathOf(L"C:\\a"));
  fs::create_directory_symlink(HostPathOf(L"C:\\a"), HostPathOf(L"C:\\b"));
  fs::permissions(HostPathOf(L"C:\\locked"), fs::perms::none);
  const std::wstring cases[] = {
      L"C:\\config\\config.json",
      L"C:\\a\\config.json",
      L"C:\\" + std::wstring(300, L'x') + L"\\config.json",
      L"C:\\locked\\config.json",
      L"C:\\bad<name\\config.json",
      L"config\\config.json",
      L"Q:\\config\\config.json",
  };
  for (const std::wstring& path : cases) {
    std::wstring out = L"stale";
    EXPECT_EQ(GetConfigFilePath(out, path), 2) << path;
    EXPECT_EQ(out, L"") << path;
  }
  fs::permissions(HostPathOf(L"C:\\locked"), fs::perms::owner_all);
}

TEST_F(ConfigPathTest, EveryReaderFindsAFileInAFolderNamedOutsideTheAnsiPage) {
  for (const std::wstring dir : {L"C:\\Orvan\u00e9\\config", L"C:\\\u0418\u0433\u0440\u044B\\config"}) {
    const std::wstring file = dir + L"\\config.json";
    PlantFile(file, R"({"env": "dev", "v": "2.0", "VpnService": {"port": 50201},)"
                    R"( "TunvelPlugin": {"port": 50202}})");
    std::wstring found;
    ASSERT_EQ(GetConfigFilePath(found, file), 0) << file;
    EXPECT_EQ(found, file);
    int port = 0;
    EXPECT_EQ(ReadServicePort(found, &port), 0) << file;
    EXPECT_EQ(port, 50201);
    EXPECT_EQ(ReadUiChannelPort(found, &port), 0) << file;
    EXPECT_EQ(port, 50202);
    std::string value;
    EXPECT_EQ(ReadConfigString(found, "v", value), 0) << file;
    EXPECT_EQ(value, "2.0");
  }
}

// The default path follows the executable, so a probe program is copied into an install folder
// of our own and asked for it.
class DefaultConfigPathTest : public winsim::testing::MachineTest {
 protected:
  void SetUp() override { Install(L"C:\\install dir"); }

  // Lays the probe out in `folder`; programs are copied as host files to keep them runnable.
  void Install(const std::wstring& folder) {
    install_ = folder;
    MakeMachineFolder(folder);
    const fs::path host = HostPathOf(folder);
    fs::copy_file(ORVANE_CONFIG_PROBE, host / "config_path_probe");
    // Libraries sit beside the executable, as DLLs do on Windows.
    fs::copy_file(ORVANE_PLATFORM_LIBRARY, host / fs::path(ORVANE_PLATFORM_LIBRARY).filename());
  }

  std::string RunProbe() {
    const std::string command = "'" + (HostPathOf(install_) / "config_path_probe").string() + "'";
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
    if (!pipe) return "popen failed";
    std::string output;
    std::array<char, 512> chunk;
    while (std::fgets(chunk.data(), chunk.size(), pipe.get()) != nullptr) output += chunk.data();
    return output;
  }

  std::wstring install_;
};

TEST_F(DefaultConfigPathTest, MissingFileGivesTwoAndEmptyPath) { EXPECT_EQ(RunProbe(), "2 \n"); }

TEST_F(DefaultConfigPathTest, FindsConfigFolderBesideExecutable) {
  PlantFile(L"C:\\install dir\\config\\config.json", "{}");
  EXPECT_EQ(RunProbe(), "0 C:\\install dir\\config\\config.json\n");
}

TEST_F(DefaultConfigPathTest, FindsConfigFolderBesideAnExecutableInAFolderNamedOutsideAscii) {
  Install(L"C:\\Orvan\u00e9");
  PlantFile(L"C:\\Orvan\u00e9\\config\\config.json", "{}");
  EXPECT_EQ(RunProbe(), "0 C:\\Orvan\xc3\xa9\\config\\config.json\n");
}

}  // namespace
}  // namespace common::config
