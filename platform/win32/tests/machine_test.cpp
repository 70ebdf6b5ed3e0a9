#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "winsim/locked_document.h"
#include "winsim/machine.h"
#include "winsim/testing/fresh_machine.h"
#include "winsim/testing/machine_files.h"

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

fs::path StateFile(const std::string& name) { return winsim::StateDir() / name; }

void WriteHostFile(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

void SaveDocument(const std::string& name, const json& data) {
  winsim::LockedDocument doc(name);
  doc.data() = data;
  doc.Save();
}

// Sizes swing across several blocks, so saves both grow and shrink the file.
json Numbered(int n) {
  return {{"n", n}, {"pad", std::string((n % 7) * 1500, static_cast<char>('a' + n % 26))}};
}

}  // namespace

TEST(FreshMachine, EachRootIsNewEmptyAndRemovedAfterwards) {
  fs::path first;
  {
    winsim::testing::FreshMachine a;
    first = a.root();
    EXPECT_EQ(winsim::MachineRoot(), a.root());
    winsim::testing::PlantFile(L"C:\\ProgramData\\marker", "x");
    {
      winsim::testing::FreshMachine b;
      EXPECT_NE(b.root(), a.root());
      EXPECT_FALSE(winsim::testing::MachineFileExists(L"C:\\ProgramData\\marker"));
      EXPECT_TRUE(fs::is_directory(winsim::UserTempDir(winsim::kInteractiveUser)));
    }
    // The outer root comes back once the inner machine is gone.
    EXPECT_EQ(winsim::MachineRoot(), a.root());
    EXPECT_TRUE(winsim::testing::MachineFileExists(L"C:\\ProgramData\\marker"));
  }
  EXPECT_FALSE(fs::exists(first));
}

TEST(LockedDocument, ConcurrentUpdatesAreNotLost) {
  winsim::testing::FreshMachine machine;
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([] {
      for (int i = 0; i < 50; ++i) {
        winsim::LockedDocument doc("counter");
        doc.data()["n"] = doc.data().value("n", 0) + 1;
        doc.Save();
      }
    });
  }
  for (auto& t : threads) t.join();
  winsim::LockedDocument doc("counter");
  EXPECT_EQ(doc.data()["n"], 400);
}

// Another process reads the document while this one rewrites it: every read is whole, and is
// exactly what one save wrote.
TEST(LockedDocument, RepeatedSavesStayWholeForAnotherProcess) {
  winsim::testing::FreshMachine machine;
  constexpr int kSaves = 300;
  SaveDocument("swing", Numbered(0));
  const pid_t reader = ::fork();
  if (reader == 0) {
    for (int i = 0; i < kSaves; ++i) {
      winsim::LockedDocument doc("swing");
      const int n = doc.data().value("n", -1);
      if (n < 0 || doc.data() != Numbered(n)) ::_exit(1);
    }
    ::_exit(0);
  }
  for (int n = 1; n <= kSaves; ++n) SaveDocument("swing", Numbered(n));
  int status = -1;
  ::waitpid(reader, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(json::parse(winsim::testing::StateFileText("swing.json"), nullptr, false),
            Numbered(kSaves));
}

// A writer killed at any point of a save leaves the document as one save or the next wrote it.
TEST(LockedDocument, AWriterKilledMidSaveLeavesAWholeDocument) {
  winsim::testing::FreshMachine machine;
  // Large enough that a save takes a while, so kills land inside writes.
  const auto big = [](int n) {
    return json{{"n", n},
                {"pad", std::string(40000 + (n % 5) * 30000, static_cast<char>('a' + n % 26))}};
  };
  SaveDocument("killed", big(0));
  for (int round = 0; round < 16; ++round) {
    const pid_t writer = ::fork();
    if (writer == 0) {
      for (int n = 1;; ++n) SaveDocument("killed", big(n));
    }
    std::this_thread::sleep_for(std::chrono::microseconds(2000 + round * 2900));
    ::kill(writer, SIGKILL);
    ::waitpid(writer, nullptr, 0);
    const json found = json::parse(winsim::testing::StateFileText("killed.json"), nullptr, false);
    ASSERT_FALSE(found.is_discarded()) << "round " << round;
    EXPECT_EQ(found, big(found.value("n", -1))) << "round " << round;
  }
}

// Freeing a replaced file can cost a synchronous block discard: a save keeps the old document
// linked (as the companion the next save writes into) instead of dropping it.
TEST(LockedDocument, SavingKeepsTheReplacedFileLinked) {
  winsim::testing::FreshMachine machine;
  SaveDocument("kept", {{"n", 1}});
  SaveDocument("kept", {{"n", 2}});
  const int old_document = ::open(StateFile("kept.json").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(old_document, 0);
  SaveDocument("kept", {{"n", 3}});
  struct stat info {};
  ASSERT_EQ(::fstat(old_document, &info), 0);
  EXPECT_GT(info.st_nlink, 0u);
  ::close(old_document);
  EXPECT_EQ(winsim::LockedDocument("kept").data(), json({{"n", 3}}));
}

// A writer that died mid-write leaves a longer, unfinished companion beside the document: it
// is never read, and the next save leaves no trace of it.
TEST(LockedDocument, ALeftoverCompanionNeverBecomesTheDocument) {
  winsim::testing::FreshMachine machine;
  SaveDocument("torn", {{"n", 1}});
  WriteHostFile(StateFile("torn.json.tmp"), R"({"n": 666, "pad": ")" + std::string(20000, 'x'));
  {
    winsim::LockedDocument doc("torn");
    EXPECT_EQ(doc.data(), json({{"n", 1}}));
    doc.data()["n"] = 2;
    doc.Save();
  }
  EXPECT_EQ(json::parse(winsim::testing::StateFileText("torn.json"), nullptr, false),
            json({{"n", 2}}));
  EXPECT_EQ(winsim::LockedDocument("torn").data(), json({{"n", 2}}));
}

TEST(LockedDocument, SaveWorksWhateverFilesAreMissing) {
  struct Case {
    const char* what;
    bool document;
    bool companion;
  } cases[] = {{"neither file", false, false},
               {"companion removed", true, false},
               {"document removed, companion left", false, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    winsim::testing::FreshMachine machine;
    SaveDocument("doc", {{"n", 1}});
    SaveDocument("doc", {{"n", 2}});
    if (!c.document) fs::remove(StateFile("doc.json"));
    if (!c.companion) fs::remove(StateFile("doc.json.tmp"));
    {
      winsim::LockedDocument doc("doc");
      EXPECT_EQ(doc.data(), c.document ? json({{"n", 2}}) : json::object());
      doc.data()["n"] = 7;
      doc.Save();
    }
    EXPECT_EQ(winsim::LockedDocument("doc").data(), json({{"n", 7}}));
    SaveDocument("doc", {{"n", 8}});
    EXPECT_EQ(winsim::LockedDocument("doc").data(), json({{"n", 8}}));
  }
}

// A document that is there but cannot be read fails the call: read as empty, the next save would
// have written every record away. The lock is free again afterwards.
TEST(LockedDocument, ADocumentThatCannotBeReadFailsInsteadOfReadingEmpty) {
  winsim::testing::FreshMachine machine;
  SaveDocument("unreadable", {{"n", 1}});
  fs::remove(StateFile("unreadable.json"));
  fs::create_directory(StateFile("unreadable.json"));  // reading it fails
  EXPECT_THROW(winsim::LockedDocument("unreadable"), std::system_error);
  const int lock = ::open(StateFile("unreadable.json.lock").c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(lock, 0);
  EXPECT_EQ(::flock(lock, LOCK_EX | LOCK_NB), 0) << "the failed call kept the lock";
  ::close(lock);
}
