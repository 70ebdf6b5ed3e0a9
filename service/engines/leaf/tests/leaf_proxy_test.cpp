// Loading leaf.dll and its entry points: the results the service start depends on (0, 2, 126)
// and the log lines that tell an operator why.
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <plog/Log.h>

#include "leaf/leaf_proxy.h"
#include "text/text_conversion.h"
#include "winsim/testing/fresh_machine.h"
#include "winsim/testing/machine_files.h"

namespace {

namespace fs = std::filesystem;
using Tamrel::vpn::Leaf::LeafProxy;
using winsim::testing::WindowsPathOf;

// The build's bin folder, where the built libraries lie (a host folder: it is no machine file).
fs::path BinDir() {
  const char* dir = std::getenv("ORVANE_BIN_DIR");
  return dir ? fs::path(dir) : fs::read_symlink("/proc/self/exe").parent_path();
}

// Copies a built library into the machine at `path`.
void PlantLibrary(const std::wstring& path, const fs::path& built) {
  winsim::testing::PlantFile(path, winsim::testing::ReadMachineFile(WindowsPathOf(built)));
}

std::string Utf8(const std::wstring& text) { return common::text::Utf8FromWide(text); }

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
  static std::wstring Folder(const fs::path& library) {
    const std::wstring folder = L"C:\\Program Files\\Orvane";
    winsim::testing::MakeMachineFolder(folder);
    if (!library.empty()) PlantLibrary(folder + L"\\leaf.dll", library);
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
            "leaf log path: " + Utf8(WindowsPathOf(BinDir())) + "\\Log\\LeafLog.log");
  EXPECT_EQ(capture_.functions.front(), "Tamrel::vpn::Leaf::LeafProxy::Init");
}

TEST_F(LeafProxyInit, MissingLibraryIs2) {
  const std::wstring folder = Folder({});
  LeafProxy proxy;
  EXPECT_EQ(proxy.Init(folder), 2);
  EXPECT_FALSE(proxy.Loaded());
  ASSERT_EQ(capture_.messages.size(), 2u);
  EXPECT_EQ(capture_.messages[1], "can not find target dll: C:\\Program Files\\Orvane\\leaf.dll");
}

TEST_F(LeafProxyInit, MissingEntryPointIs126AndNamesTheFirstMissing) {
  LeafProxy proxy;
  EXPECT_EQ(proxy.Init(Folder(BinDir() / "leaf_missing_entry" / "leaf.dll")), 126);
  EXPECT_FALSE(proxy.Loaded());
  ASSERT_FALSE(capture_.messages.empty());
  EXPECT_EQ(capture_.messages.back(), "GetProcAddress leaf_ping failed: 127");
}

TEST_F(LeafProxyInit, FileThatIsNotALibraryIs126) {
  const std::wstring folder = Folder({});
  winsim::testing::PlantFile(folder + L"\\leaf.dll", "not a library");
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
  winsim::testing::AddDrive(L'D');
  PlantLibrary(L"D:\\good\\leaf.dll", BinDir() / "leaf.dll");
  EXPECT_EQ(proxy.Init(L"d:\\GOOD"), 0);  // names resolve without regard to case
  EXPECT_TRUE(proxy.Loaded());
}

TEST_F(LeafProxyInit, LoadsTheLibraryFromAFolderNamedOutsideAscii) {
  const std::wstring folder = L"C:\\Program Files\\Orvan\u00e9 \u4e2d";
  PlantLibrary(folder + L"\\leaf.dll", BinDir() / "leaf.dll");
  LeafProxy proxy;
  EXPECT_EQ(proxy.Init(folder), 0);
  EXPECT_TRUE(proxy.Loaded());
  ASSERT_FALSE(capture_.messages.empty());
  EXPECT_EQ(capture_.messages.front(),
            "leaf log path: C:\\Program Files\\Orvan\xc3\xa9 \xe4\xb8\xad\\Log\\LeafLog.log");
}

}  // namespace
