// Loading leaf.dll and its entry points: the results the service start depends on (0, 2, 126)
// and the log lines that tell an operator why.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <plog/Log.h>

#include "leaf/leaf_proxy.h"
#include "winsim/testing/fresh_machine.h"

namespace {

namespace fs = std::filesystem;
using Tamrel::vpn::Leaf::LeafProxy;

fs::path BinDir() {
  const char* dir = std::getenv("ORVANE_BIN_DIR");
  return dir ? fs::path(dir) : fs::read_symlink("/proc/self/exe").parent_path();
}

class CaptureAppender : public plog::IAppender {
 public:
  void write(const plog::Record& record) override {
    messages.emplace_back(record.getMessage());
    functions.emplace_back(record.getFunc());
  }
  std::vector<std::string> messages;
  std::vector<std::string> functions;
};

class LeafProxyInit : public winsim::testing::MachineTest {
 protected:
  LeafProxyInit() : logger_(plog::debug) { logger_.addAppender(&capture_); }

  // An install folder holding `library` as leaf.dll (none when empty).
  fs::path Folder(const fs::path& library) {
    const fs::path folder = machine_.root() / "install";
    fs::create_directories(folder);
    if (!library.empty()) fs::copy_file(library, folder / "leaf.dll");
    return folder;
  }

  CaptureAppender capture_;
  plog::Logger<PLOG_DEFAULT_INSTANCE_ID> logger_;
};

TEST_F(LeafProxyInit, LoadsTheLibraryBesideTheExecutable) {
  // The test runs from the build's bin folder, where the stand-in leaf.dll lies.
  LeafProxy proxy;
  EXPECT_EQ(proxy.Init(), 0);
  EXPECT_TRUE(proxy.Loaded());
  ASSERT_FALSE(capture_.messages.empty());
  EXPECT_EQ(capture_.messages.front(),
            "leaf log path: " + (BinDir() / "Log" / "LeafLog.log").string());
  EXPECT_EQ(capture_.functions.front(), "Tamrel::vpn::Leaf::LeafProxy::Init");
}

TEST_F(LeafProxyInit, MissingLibraryIs2) {
  const fs::path folder = Folder({});
  LeafProxy proxy;
  EXPECT_EQ(proxy.Init(folder), 2);
  EXPECT_FALSE(proxy.Loaded());
  ASSERT_EQ(capture_.messages.size(), 2u);
  EXPECT_EQ(capture_.messages[1], "can not find target dll: " + (folder / "leaf.dll").string());
}

TEST_F(LeafProxyInit, MissingEntryPointIs126AndNamesTheFirstMissing) {
  LeafProxy proxy;
  EXPECT_EQ(proxy.Init(Folder(BinDir() / "leaf_missing_entry" / "leaf.dll")), 126);
  EXPECT_FALSE(proxy.Loaded());
  ASSERT_FALSE(capture_.messages.empty());
  EXPECT_EQ(capture_.messages.back(), "GetProcAddress leaf_ping failed: 127");
}

TEST_F(LeafProxyInit, FileThatIsNotALibraryIs126) {
  const fs::path folder = Folder({});
  std::ofstream(folder / "leaf.dll") << "not a library";
  LeafProxy proxy;
  EXPECT_EQ(proxy.Init(folder), 126);
  EXPECT_FALSE(proxy.Loaded());
  ASSERT_FALSE(capture_.messages.empty());
  EXPECT_EQ(capture_.messages.back().rfind("LoadLibrary failed: ", 0), 0u)
      << capture_.messages.back();
}

TEST_F(LeafProxyInit, ALaterInitReplacesAFailedOne) {
  LeafProxy proxy;
  ASSERT_EQ(proxy.Init(Folder(BinDir() / "leaf_missing_entry" / "leaf.dll")), 126);
  const fs::path good = machine_.root() / "good";
  fs::create_directories(good);
  fs::copy_file(BinDir() / "leaf.dll", good / "leaf.dll");
  EXPECT_EQ(proxy.Init(good), 0);
  EXPECT_TRUE(proxy.Loaded());
}

TEST_F(LeafProxyInit, LoadsTheLibraryFromAFolderNamedOutsideAscii) {
  const fs::path folder = machine_.root() / "Orvan\xc3\xa9";
  fs::create_directories(folder);
  fs::copy_file(BinDir() / "leaf.dll", folder / "leaf.dll");
  LeafProxy proxy;
  EXPECT_EQ(proxy.Init(folder), 0);
  EXPECT_TRUE(proxy.Loaded());
  ASSERT_FALSE(capture_.messages.empty());
  EXPECT_EQ(capture_.messages.front(),
            "leaf log path: " + (folder / "Log" / "LeafLog.log").string());
}

}  // namespace
