// LeafLog.log: raw lines, its own rolling over three generations, and whole lines under
// concurrent engine threads.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "leaf/leaf_log_writer.h"
#include "winsim/testing/fresh_machine.h"

namespace {

namespace fs = std::filesystem;
using Tamrel::vpn::Leaf::LeafLogWriter;

constexpr int kEngineLogLimit = 0x200000;
constexpr int kEngineLogFiles = 3;

std::string Read(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), {});
}

class LeafLogWriterTest : public winsim::testing::MachineTest {
 protected:
  LeafLogWriterTest() : log_dir_(machine_.root() / "Log") { fs::create_directories(log_dir_); }

  fs::path Current() const { return log_dir_ / "LeafLog.log"; }
  fs::path Generation(int n) const { return log_dir_ / ("LeafLog." + std::to_string(n) + ".log"); }

  const fs::path log_dir_;
};

TEST(LeafLogWriterNames, SplitsAtTheLastDotOfTheFileName) {
  struct Case {
    const char* path;
    int n;
    const char* expected;
  };
  const Case cases[] = {
      {"/srv/Log/LeafLog.log", 0, "/srv/Log/LeafLog.log"},
      {"/srv/Log/LeafLog.log", 1, "/srv/Log/LeafLog.1.log"},
      {"/srv/Log/LeafLog.log", 2, "/srv/Log/LeafLog.2.log"},
      {"/srv/Log/LeafLog.old.log", 1, "/srv/Log/LeafLog.old.1.log"},
      {"/srv/Log/LeafLog", 0, "/srv/Log/LeafLog"},
      {"/srv/Log/LeafLog", 2, "/srv/Log/LeafLog.2"},
      // A dot in a folder name is no extension.
      {"/srv/Orvane.v2/Log/LeafLog", 1, "/srv/Orvane.v2/Log/LeafLog.1"},
      {"/srv/Orvane.v2/Log/LeafLog.log", 1, "/srv/Orvane.v2/Log/LeafLog.1.log"},
  };
  for (const Case& c : cases) {
    const LeafLogWriter writer(c.path, kEngineLogLimit, kEngineLogFiles);
    EXPECT_EQ(writer.BuildFileName(c.n), fs::path(c.expected)) << c.path << " " << c.n;
  }
}

TEST_F(LeafLogWriterTest, WritesRawLinesWithoutAnyHeaderOrConversion) {
  LeafLogWriter writer(Current(), kEngineLogLimit, kEngineLogFiles);
  EXPECT_FALSE(fs::exists(Current())) << "nothing is opened before the first line";
  writer.Write("first\n");
  writer.Write("\n");
  writer.Write("tab\there\r\n");
  EXPECT_EQ(Read(Current()), "first\n\ntab\there\r\n");
}

TEST_F(LeafLogWriterTest, RollsAtTheEngineLimitKeepingThreeFiles) {
  LeafLogWriter writer(Current(), kEngineLogLimit, kEngineLogFiles);
  // Each big line takes a file past the limit, so the next line rolls.
  const std::string big_a(kEngineLogLimit, 'a');
  writer.Write(big_a + "\n");
  EXPECT_FALSE(fs::exists(Generation(1)));
  writer.Write("b\n");  // LeafLog.1.log does not exist yet: the roll still renames and reopens
  EXPECT_EQ(Read(Generation(1)), big_a + "\n");
  EXPECT_EQ(Read(Current()), "b\n");

  const std::string big_c(kEngineLogLimit, 'c');
  writer.Write(big_c + "\n");  // 2 bytes were under the limit: no roll before this line
  EXPECT_EQ(Read(Current()), "b\n" + big_c + "\n");
  writer.Write("d\n");
  EXPECT_EQ(Read(Generation(2)), big_a + "\n");
  EXPECT_EQ(Read(Generation(1)), "b\n" + big_c + "\n");
  EXPECT_EQ(Read(Current()), "d\n");

  writer.Write(big_a + "\n");
  writer.Write("e\n");  // the oldest generation is dropped
  EXPECT_EQ(Read(Generation(2)), "b\n" + big_c + "\n");
  EXPECT_EQ(Read(Generation(1)), "d\n" + big_a + "\n");
  EXPECT_EQ(Read(Current()), "e\n");
  EXPECT_FALSE(fs::exists(Generation(3)));
}

TEST_F(LeafLogWriterTest, AnOversizedFileFromAnEarlierRunTakesOneLineBeforeRolling) {
  const std::string earlier(kEngineLogLimit + 10, 'x');
  std::ofstream(Current(), std::ios::binary) << earlier;
  LeafLogWriter writer(Current(), kEngineLogLimit, kEngineLogFiles);
  writer.Write("first of run\n");
  EXPECT_EQ(Read(Current()), earlier + "first of run\n");
  writer.Write("second\n");
  EXPECT_EQ(Read(Generation(1)), earlier + "first of run\n");
  EXPECT_EQ(Read(Current()), "second\n");
}

TEST_F(LeafLogWriterTest, NoRollingWithoutFiles) {
  LeafLogWriter writer(Current(), 4, 0);
  for (int i = 0; i < 5; ++i) writer.Write("line\n");
  EXPECT_EQ(Read(Current()).size(), 25u);
  EXPECT_FALSE(fs::exists(Generation(1)));
}

TEST_F(LeafLogWriterTest, AFailedOpenDropsLinesForTheRestOfTheRun) {
  const fs::path missing = machine_.root() / "NoSuchFolder" / "LeafLog.log";
  LeafLogWriter writer(missing, 8, kEngineLogFiles);
  writer.Write("lost\n");
  fs::create_directories(missing.parent_path());
  writer.Write("also lost\n");  // no retry once the open failed
  EXPECT_FALSE(fs::exists(missing));
}

TEST_F(LeafLogWriterTest, ConcurrentLinesStayWholeAndEachFileEndsAtMostOneLineBeyondTheLimit) {
  constexpr int kLimit = 4096;
  constexpr int kThreads = 8;
  constexpr int kLines = 400;
  // Enough generations to keep every line, so each can be found again.
  LeafLogWriter writer(Current(), kLimit, 1000);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&writer, t] {
      for (int i = 0; i < kLines; ++i) {
        // Lines of different lengths, so a torn write cannot pass for a whole line.
        writer.Write("thread " + std::to_string(t) + " line " + std::to_string(i) + " " +
                     std::string(static_cast<std::size_t>(i % 37), '=') + "|\n");
      }
    });
  }
  for (std::thread& thread : threads) thread.join();

  std::multiset<std::string> seen;
  for (const fs::directory_entry& entry : fs::directory_iterator(log_dir_)) {
    const std::string content = Read(entry.path());
    ASSERT_FALSE(content.empty());
    ASSERT_EQ(content.back(), '\n') << entry.path();
    std::istringstream lines(content);
    std::string line;
    std::size_t last_length = 0;
    while (std::getline(lines, line)) {
      seen.insert(line);
      last_length = line.size() + 1;
    }
    EXPECT_LE(content.size() - last_length, static_cast<std::size_t>(kLimit)) << entry.path();
  }
  ASSERT_EQ(seen.size(), static_cast<std::size_t>(kThreads * kLines));
  for (int t = 0; t < kThreads; ++t) {
    for (int i = 0; i < kLines; ++i) {
      const std::string expected = "thread " + std::to_string(t) + " line " + std::to_string(i) +
                                   " " + std::string(static_cast<std::size_t>(i % 37), '=') + "|";
      EXPECT_EQ(seen.count(expected), 1u) << expected;
    }
  }
}

}  // namespace
