#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "config/config_file.h"
#include "winsim/testing/fresh_machine.h"

namespace common::config {
namespace {

namespace fs = std::filesystem;
using ConfigPathTest = winsim::testing::MachineTest;

TEST_F(ConfigPathTest, GivenPathThatExistsIsTakenUnchanged) {
  const fs::path file = machine_.root() / "elsewhere" / "my config.json";
  fs::create_directories(file.parent_path());
  std::ofstream(file) << "{}";
  std::wstring out = L"stale";
  EXPECT_EQ(GetConfigFilePath(out, file.wstring()), 0);
  EXPECT_EQ(out, file.wstring());
}

TEST_F(ConfigPathTest, FailedExistenceTestsClearThePathAndNeverThrow) {
  // A symlink loop, an over-long name and a folder closed to us (to all but root) fail the
  // test for reasons other than absence.
  fs::create_directory_symlink(machine_.root() / "b", machine_.root() / "a");
  fs::create_directory_symlink(machine_.root() / "a", machine_.root() / "b");
  fs::create_directory(machine_.root() / "locked");
  fs::permissions(machine_.root() / "locked", fs::perms::none);
  const fs::path cases[] = {
      machine_.root() / "config" / "config.json",
      machine_.root() / "a" / "config.json",
      machine_.root() / std::string(300, 'x') / "config.json",
      machine_.root() / "locked" / "config.json",
  };
  for (const fs::path& path : cases) {
    std::wstring out = L"stale";
    EXPECT_EQ(GetConfigFilePath(out, path.wstring()), 2) << path;
    EXPECT_EQ(out, L"") << path;
  }
  fs::permissions(machine_.root() / "locked", fs::perms::owner_all);
}

TEST_F(ConfigPathTest, EveryReaderFindsAFileInAFolderNamedOutsideAscii) {
  const std::string root = machine_.root().string();  // ASCII: a fresh machine's temporary root
  const std::wstring dir = std::wstring(root.begin(), root.end()) + L"/Orvan\u00e9/config";
  const std::wstring file = dir + L"/config.json";
  fs::create_directories(machine_.root() / "Orvan\xc3\xa9" / "config");
  std::ofstream(machine_.root() / "Orvan\xc3\xa9" / "config" / "config.json")
      << R"({"env": "dev", "v": "2.0", "VpnService": {"port": 50201},)"
      << R"( "TunvelPlugin": {"port": 50202}})";

  std::wstring found;
  ASSERT_EQ(GetConfigFilePath(found, file), 0);
  EXPECT_EQ(found, file);
  int port = 0;
  EXPECT_EQ(ReadServicePort(found, &port), 0);
  EXPECT_EQ(port, 50201);
  EXPECT_EQ(ReadUiChannelPort(found, &port), 0);
  EXPECT_EQ(port, 50202);
  std::string value;
  EXPECT_EQ(ReadConfigString(found, "v", value), 0);
  EXPECT_EQ(value, "2.0");
}

// The default path follows the executable, so a probe program is copied into an install folder
// of our own and asked for it.
class DefaultConfigPathTest : public winsim::testing::MachineTest {
 protected:
  void SetUp() override { Install("install dir"); }

  // Lays the probe out in <root>/<name> (UTF-8).
  void Install(const std::string& name) {
    install_ = machine_.root() / name;
    fs::create_directories(install_);
    fs::copy_file(ORVANE_CONFIG_PROBE, install_ / "config_path_probe");
    // Libraries sit beside the executable, as DLLs do on Windows.
    fs::copy_file(ORVANE_PLATFORM_LIBRARY, install_ / fs::path(ORVANE_PLATFORM_LIBRARY).filename());
  }

  std::string RunProbe() {
    const std::string command = "'" + (install_ / "config_path_probe").string() + "'";
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
    if (!pipe) return "popen failed";
    std::string output;
    std::array<char, 512> chunk;
    while (std::fgets(chunk.data(), chunk.size(), pipe.get()) != nullptr) output += chunk.data();
    return output;
  }

  fs::path install_;
};

TEST_F(DefaultConfigPathTest, MissingFileGivesTwoAndEmptyPath) { EXPECT_EQ(RunProbe(), "2 \n"); }

TEST_F(DefaultConfigPathTest, FindsConfigFolderBesideExecutable) {
  fs::create_directories(install_ / "config");
  std::ofstream(install_ / "config" / "config.json") << "{}";
  EXPECT_EQ(RunProbe(), "0 " + (install_ / "config" / "config.json").string() + "\n");
}

TEST_F(DefaultConfigPathTest, FindsConfigFolderBesideAnExecutableInAFolderNamedOutsideAscii) {
  Install("Orvan\xc3\xa9");
  fs::create_directories(install_ / "config");
  std::ofstream(install_ / "config" / "config.json") << "{}";
  EXPECT_EQ(RunProbe(), "0 " + (install_ / "config" / "config.json").string() + "\n");
}

}  // namespace
}  // namespace common::config
