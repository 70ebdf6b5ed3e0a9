#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "data_files/data_files.h"
#include "files/files.h"
#include "test_support.h"
#include "win/windows.h"
#include "winsim/machine.h"

namespace fs = std::filesystem;

namespace {

using namespace files_test;

constexpr char kSecret[] = "PrivateKey = c2VjcmV0LWtleS1tYXRlcmlhbA==";

class WriteFile : public ServiceTest {
 protected:
  static std::wstring DataDir() { return L"C:\\ProgramData\\ORVANE"; }
  static std::wstring Connection() { return DataDir() + L"\\Connection"; }
  static std::wstring Conf() { return Connection() + L"\\leaf.conf"; }

  int Write(const std::wstring& path, const std::string& content) {
    return common::file::WriteFile(path, content);
  }

  // The names in a folder, so a test sees every file left behind.
  static std::set<std::wstring> Names(const std::wstring& dir) {
    std::vector<common::file::FolderEntry> entries;
    EXPECT_EQ(common::file::ListFolder(dir, entries), static_cast<DWORD>(ERROR_SUCCESS)) << dir;
    std::set<std::wstring> names;
    for (const auto& entry : entries) names.insert(entry.name);
    return names;
  }

  // Nothing the writer logged may hold the content.
  void ExpectNoSecretLogged() const {
    for (const Line& line : Log()) EXPECT_EQ(line.message.find("c2VjcmV0"), std::string::npos);
  }
};

TEST_F(WriteFile, MakesProtectedFoldersAndAProtectedFile) {
  ASSERT_FALSE(winsim::testing::MachineFileExists(DataDir()));
  ASSERT_EQ(Write(Conf(), kSecret), 0);
  EXPECT_EQ(Read(Conf()), kSecret);
  EXPECT_EQ(Mode(DataDir()), 0700u);
  EXPECT_EQ(Mode(Connection()), 0700u);
  EXPECT_EQ(Mode(Conf()), 0600u);
  EXPECT_EQ(Names(Connection()), (std::set<std::wstring>{L"leaf.conf"}));
  EXPECT_TRUE(Log().empty());
}

TEST_F(WriteFile, PathGluedWithBackslashesAsTheCallersBuildIt) {
  std::wstring dir;
  ASSERT_TRUE(common::file::GetOrvaneProgramDataDir(dir));
  ASSERT_EQ(common::file::WriteFile(dir + L"\\Connection\\ORVANE-WireGuard.conf", "[Interface]\n"),
            0);
  EXPECT_EQ(dir, DataDir());
  EXPECT_EQ(Read(Connection() + L"\\ORVANE-WireGuard.conf"), "[Interface]\r\n");
  EXPECT_EQ(Mode(Connection()), 0700u);
}

TEST_F(WriteFile, EveryLineFeedBecomesCrLfAndNothingIsAdded) {
  struct Case {
    std::string content, stored;
  };
  const Case cases[] = {
      {"", ""},
      {"a\nb", "a\r\nb"},
      {"\n\n", "\r\n\r\n"},
      {"a\r\nb", "a\r\r\nb"},  // text mode does not look at what comes before
      {std::string("x\0y\n", 4), std::string("x\0y\r\n", 5)},
      {"[Interface]\nPrivateKey = k\n\n[Peer]\n",
       "[Interface]\r\nPrivateKey = k\r\n\r\n[Peer]\r\n"},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(Write(Conf(), c.content), 0);
    EXPECT_EQ(Read(Conf()), c.stored);
  }
}

TEST_F(WriteFile, SecondWriteLeavesOnlyTheSecondContent) {
  ASSERT_EQ(Write(Conf(), std::string(5000, 'x')), 0);
  ASSERT_EQ(Write(Conf(), "short"), 0);
  EXPECT_EQ(Read(Conf()), "short");
  EXPECT_EQ(Names(Connection()), (std::set<std::wstring>{L"leaf.conf"}));
}

TEST_F(WriteFile, AnOlderReadableFileIsReplacedByAProtectedOne) {
  Plant(Conf(), "old content", 0644);
  ASSERT_EQ(Write(Conf(), kSecret), 0);
  EXPECT_EQ(Read(Conf()), kSecret);
  EXPECT_EQ(Mode(Conf()), 0600u);
  // Existing folders of ours that others may read are restricted as well.
  EXPECT_EQ(Mode(Connection()), 0700u);
}

TEST_F(WriteFile, AReaderNeverSeesAPartialFile) {
  const std::string a(300000, 'a');
  const std::string b(200000, 'b');
  ASSERT_EQ(Write(Conf(), a), 0);
  std::atomic<bool> done{false};
  std::atomic<int> reads{0};
  std::atomic<int> torn{0};
  // The reader holds the file open while it reads, and an open file cannot be replaced (as on
  // Windows): it pauses between reads, as the engine does, so the writer's retries find a gap.
  std::thread reader([&] {
    while (!done.load() || reads.load() < 50) {
      const std::string seen = Read(Conf());
      if (seen != a && seen != b) ++torn;
      ++reads;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  });
  for (int i = 0; i < 60; ++i) ASSERT_EQ(Write(Conf(), i % 2 == 0 ? b : a), 0);
  done = true;
  reader.join();
  EXPECT_EQ(torn.load(), 0) << "of " << reads.load() << " reads";
}

TEST_F(WriteFile, ConcurrentWritersEachLeaveAWholeFile) {
  std::vector<std::string> contents;
  for (char c : std::string("wxyz")) contents.emplace_back(100000, c);
  std::vector<std::thread> writers;
  std::atomic<int> failures{0};
  for (const std::string& content : contents) {
    writers.emplace_back([&, content] {
      for (int i = 0; i < 10; ++i) {
        if (Write(Conf(), content) != 0) ++failures;
      }
    });
  }
  for (auto& t : writers) t.join();
  EXPECT_EQ(failures.load(), 0);
  const std::string final_content = Read(Conf());
  EXPECT_NE(std::find(contents.begin(), contents.end(), final_content), contents.end());
  EXPECT_EQ(Names(Connection()), (std::set<std::wstring>{L"leaf.conf"}));
}

TEST_F(WriteFile, PlantedLinksAreRefused) {
  // Links are made on the host: no Win32 call here makes one.
  struct Case {
    const char* name;
    void (*plant)();
    const char* logged;
  };
  const Case cases[] = {
      {"file link",
       [] {
         winsim::testing::MakeMachineFolder(Connection());
         fs::create_symlink(Host(L"C:\\elsewhere\\victim"), Host(Conf()));
       },
       "write file fail: is a link"},
      {"dangling file link",
       [] {
         winsim::testing::MakeMachineFolder(Connection());
         fs::create_symlink(Host(L"C:\\elsewhere\\new"), Host(Conf()));
       },
       "write file fail: is a link"},
      {"connection folder link",
       [] {
         winsim::testing::MakeMachineFolder(DataDir());
         fs::create_directory_symlink(Host(L"C:\\elsewhere"), Host(Connection()));
       },
       "create dir fail: is a link"},
      {"data folder link",
       [] {
         winsim::EnsureMachineTree();
         fs::create_directory_symlink(Host(L"C:\\elsewhere"), Host(DataDir()));
       },
       "create dir fail: is a link"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    log_.clear();
    winsim::testing::FreshMachine machine;
    Plant(L"C:\\elsewhere\\victim", "victim", 0644);
    c.plant();
    EXPECT_EQ(Write(Conf(), kSecret), 3);
    EXPECT_EQ(Read(L"C:\\elsewhere\\victim"), "victim");
    EXPECT_EQ(Names(L"C:\\elsewhere"), (std::set<std::wstring>{L"victim"}));
    EXPECT_TRUE(Logged(c.logged));
    // Support searches these lines by the function that the log names.
    EXPECT_EQ(LoggedBy(c.logged), "common::file::WriteFile");
    ExpectNoSecretLogged();
  }
}

TEST_F(WriteFile, FoldersOfOursThatOthersMayUseAreRestrictedAndUsed) {
  // Made by an installer, an older build or by hand: owned by SYSTEM, but open to others.
  struct Case {
    const char* name;
    unsigned data_mode, connection_mode;
  };
  const Case cases[] = {
      {"connection writable by all", 0700, 0777},
      {"connection writable by its group", 0700, 0770},
      {"data folder writable by others", 0703, 0700},
      {"both readable by all", 0755, 0755},
      {"both with ProgramData's inherited list", winsim::kProgramDataMode,
       winsim::kProgramDataMode},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    log_.clear();
    winsim::testing::FreshMachine machine;
    winsim::testing::MakeMachineFolder(Connection());
    SetMode(Connection(), c.connection_mode);
    SetMode(DataDir(), c.data_mode);
    EXPECT_EQ(Write(Conf(), kSecret), 0);
    EXPECT_EQ(Read(Conf()), kSecret);
    EXPECT_EQ(Mode(DataDir()), 0700u);
    EXPECT_EQ(Mode(Connection()), 0700u);
    EXPECT_EQ(Mode(Conf()), 0600u);
    EXPECT_TRUE(Log().empty());
  }
}

TEST_F(WriteFile, DataFolderMadeWithDefaultSecurityUnderProgramDataIsRestricted) {
  // What a folder made without a list of its own gets on Windows: ProgramData's inheritable
  // default, which lets Users add files to it.
  winsim::EnsureMachineTree();
  ASSERT_EQ(Mode(L"C:\\ProgramData"), winsim::kProgramDataMode);
  ASSERT_TRUE(CreateDirectoryW(DataDir().c_str(), nullptr));
  ASSERT_TRUE(CreateDirectoryW(Connection().c_str(), nullptr));
  ASSERT_EQ(Mode(Connection()), winsim::kProgramDataMode);

  EXPECT_EQ(Write(Conf(), kSecret), 0);
  EXPECT_EQ(Mode(DataDir()), 0700u);
  EXPECT_EQ(Mode(Connection()), 0700u);
  EXPECT_EQ(Write(Conf(), "second"), 0);
  EXPECT_EQ(Read(Conf()), "second");
}

TEST_F(WriteFile, FoldersOwnedByAnotherAccountAreRefusedAndLeftAlone) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give a folder another owner";
  constexpr uid_t kOtherAccount = 4242;
  for (const bool data_folder : {true, false}) {
    SCOPED_TRACE(data_folder ? "data folder" : "connection folder");
    log_.clear();
    winsim::testing::FreshMachine machine;
    winsim::testing::MakeMachineFolder(Connection());
    SetMode(DataDir(), 0700);
    SetMode(Connection(), 0777);
    const std::wstring owned = data_folder ? DataDir() : Connection();
    ASSERT_EQ(::chown(Host(owned).c_str(), kOtherAccount, kOtherAccount), 0);
    const unsigned mode_before = Mode(owned);
    EXPECT_EQ(Write(Conf(), kSecret), 3);
    EXPECT_FALSE(winsim::testing::MachineFileExists(Conf()));
    EXPECT_EQ(Mode(owned), mode_before);
    EXPECT_TRUE(Logged("create dir fail: is owned by another account"));
    ExpectNoSecretLogged();
  }
}

TEST_F(WriteFile, FileOthersMayWriteIsRefused) {
  winsim::testing::MakeMachineFolder(Connection());
  SetMode(Connection(), 0700);
  SetMode(DataDir(), 0700);
  Plant(Conf(), "planted", 0646);
  EXPECT_EQ(Write(Conf(), kSecret), 3);
  EXPECT_EQ(Read(Conf()), "planted");
  EXPECT_TRUE(Logged("write file fail: is writable by others"));
  ExpectNoSecretLogged();
}

// The engine holding leaf.conf open for reading, as a reader that shares `share`.
class HeldOpen {
 public:
  HeldOpen(const std::wstring& path, DWORD share)
      : handle_(CreateFileW(path.c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr)) {}
  ~HeldOpen() { Close(); }
  HeldOpen(const HeldOpen&) = delete;
  HeldOpen& operator=(const HeldOpen&) = delete;
  bool ok() const { return handle_ != INVALID_HANDLE_VALUE; }
  void Close() {
    if (ok()) CloseHandle(std::exchange(handle_, INVALID_HANDLE_VALUE));
  }

 private:
  HANDLE handle_;
};

TEST_F(WriteFile, FileHeldOpenByTheEngineIsReplacedOnceItIsClosed) {
  ASSERT_EQ(Write(Conf(), "old"), 0);
  HeldOpen engine(Conf(), FILE_SHARE_READ);
  ASSERT_TRUE(engine.ok());
  std::thread closer([&engine] {
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    engine.Close();
  });
  EXPECT_EQ(Write(Conf(), kSecret), 0);
  closer.join();
  EXPECT_EQ(Read(Conf()), kSecret);
  EXPECT_EQ(Names(Connection()), (std::set<std::wstring>{L"leaf.conf"}));
  EXPECT_TRUE(Log().empty());
}

TEST_F(WriteFile, FileHeldOpenThroughoutIsLeftAsItWas) {
  struct Case {
    const char* name;
    DWORD share;
    const char* logged;
  };
  const Case cases[] = {
      {"held without delete sharing", FILE_SHARE_READ | FILE_SHARE_WRITE,
       "write file fail: The process cannot access the file because it is being used by another "
       "process. ["},
      {"held with delete sharing", FILE_SHARE_READ | FILE_SHARE_DELETE,
       "write file fail: Access is denied. ["},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    log_.clear();
    ASSERT_EQ(Write(Conf(), "old"), 0);
    HeldOpen engine(Conf(), c.share);
    ASSERT_TRUE(engine.ok());
    EXPECT_EQ(Write(Conf(), kSecret), 3);
    EXPECT_EQ(Read(Conf()), "old");
    EXPECT_EQ(Names(Connection()), (std::set<std::wstring>{L"leaf.conf"}));
    ASSERT_EQ(Log().size(), 1u);
    EXPECT_EQ(Log()[0].severity, plog::error);
    EXPECT_EQ(Log()[0].message, c.logged + Narrow(Conf()) + "]");
    ExpectNoSecretLogged();
  }
}

TEST_F(WriteFile, ReadOnlyFileIsNotReplaced) {
  ASSERT_EQ(Write(Conf(), "old"), 0);
  SetMode(Conf(), 0400);
  EXPECT_EQ(Write(Conf(), kSecret), 3);
  EXPECT_EQ(Read(Conf()), "old");
  EXPECT_TRUE(Logged("write file fail: Access is denied. ["));
}

TEST_F(WriteFile, FolderThatCannotBeMade) {
  Plant(Connection(), "a file in the way", 0600);
  EXPECT_EQ(Write(Conf(), kSecret), 3);
  ASSERT_EQ(Log().size(), 1u);
  EXPECT_EQ(Log()[0].severity, plog::error);
  EXPECT_EQ(Log()[0].message,
            "create dir fail: Cannot create a file when that file already "
            "exists. [" +
                Narrow(Connection()) + "]");
  EXPECT_EQ(Read(Connection()), "a file in the way");
}

TEST_F(WriteFile, FolderInPlaceOfTheFile) {
  winsim::testing::MakeMachineFolder(Conf());
  SetMode(Conf(), 0700);
  EXPECT_EQ(Write(Conf(), kSecret), 3);
  EXPECT_TRUE(common::file::IsFolder(Conf()));
  EXPECT_EQ(Names(Connection()), (std::set<std::wstring>{L"leaf.conf"}));
}

TEST_F(WriteFile, LinksAboveTheDataFolderAreTheSystemsBusiness) {
  // Only the service's own folders are judged: a machine whose ProgramData is a link still works.
  winsim::EnsureMachineTree();
  fs::rename(Host(L"C:\\ProgramData"), Host(L"C:\\real-programdata"));
  fs::create_directory_symlink(Host(L"C:\\real-programdata"), Host(L"C:\\ProgramData"));
  ASSERT_EQ(Write(Conf(), "x"), 0);
  EXPECT_EQ(Read(L"C:\\real-programdata\\ORVANE\\Connection\\leaf.conf"), "x");
}

}  // namespace
