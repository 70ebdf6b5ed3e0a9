// LeafLog.log: raw lines, its own rolling over three generations, and whole lines under
// concurrent engine threads.
#include <algorithm>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "leaf/leaf_log_writer.h"
#include "win/windows.h"
#include "winsim/testing/fresh_machine.h"
#include "winsim/testing/machine_files.h"

namespace {

using Tamrel::vpn::Leaf::LeafLogWriter;
using winsim::testing::MachineFileExists;
using winsim::testing::ReadMachineFile;

constexpr int kEngineLogLimit = 0x200000;
constexpr int kEngineLogFiles = 3;
constexpr wchar_t kLogDir[] = L"C:\\Program Files\\Orvane\\Log";

// The names in a folder, through FindFirstFileW as the system lists them.
std::vector<std::wstring> FilesIn(const std::wstring& folder) {
  std::vector<std::wstring> names;
  WIN32_FIND_DATAW found{};
  const HANDLE find = FindFirstFileW((folder + L"\\*").c_str(), &found);
  if (find == INVALID_HANDLE_VALUE) return names;
  do {
    const std::wstring name = found.cFileName;
    if (name != L"." && name != L"..") names.push_back(folder + L"\\" + name);
  } while (FindNextFileW(find, &found));
  FindClose(find);
  return names;
}

class LeafLogWriterTest : public winsim::testing::MachineTest {
 protected:
  LeafLogWriterTest() { winsim::testing::MakeMachineFolder(kLogDir); }

  static std::wstring Current() { return std::wstring(kLogDir) + L"\\LeafLog.log"; }
  static std::wstring Generation(int n) {
    return std::wstring(kLogDir) + L"\\LeafLog." + std::to_wstring(n) + L".log";
  }
};

TEST(LeafLogWriterNames, SplitsAtTheLastDotOfTheFileName) {
  struct Case {
    const wchar_t* path;
    int n;
    const wchar_t* expected;
  };
  const Case cases[] = {
      {L"C:\\Log\\LeafLog.log", 0, L"C:\\Log\\LeafLog.log"},
      {L"C:\\Log\\LeafLog.log", 1, L"C:\\Log\\LeafLog.1.log"},
      {L"C:\\Log\\LeafLog.log", 2, L"C:\\Log\\LeafLog.2.log"},
      {L"C:\\Log\\LeafLog.old.log", 1, L"C:\\Log\\LeafLog.old.1.log"},
      {L"C:\\Log\\LeafLog", 0, L"C:\\Log\\LeafLog"},
      {L"C:\\Log\\LeafLog", 2, L"C:\\Log\\LeafLog.2"},
      // A dot in a folder name is no extension, whichever separator stands before it.
      {L"C:\\Orvane.v2\\Log\\LeafLog", 1, L"C:\\Orvane.v2\\Log\\LeafLog.1"},
      {L"C:\\Orvane.v2\\Log\\LeafLog.log", 1, L"C:\\Orvane.v2\\Log\\LeafLog.1.log"},
      {L"C:/Orvane.v2/Log/LeafLog", 1, L"C:/Orvane.v2/Log/LeafLog.1"},
  };
  for (const Case& c : cases) {
    const LeafLogWriter writer(c.path, kEngineLogLimit, kEngineLogFiles);
    EXPECT_EQ(writer.BuildFileName(c.n), c.expected) << c.n;
  }
}

TEST_F(LeafLogWriterTest, WritesRawLinesWithoutAnyHeaderOrConversion) {
  LeafLogWriter writer(Current(), kEngineLogLimit, kEngineLogFiles);
  EXPECT_FALSE(MachineFileExists(Current())) << "nothing is opened before the first line";
  writer.Write("first\n");
  writer.Write("\n");
  writer.Write("tab\there\r\n");
  EXPECT_EQ(ReadMachineFile(Current()), "first\n\ntab\there\r\n");
}

TEST_F(LeafLogWriterTest, RollsAtTheEngineLimitKeepingThreeFiles) {
  LeafLogWriter writer(Current(), kEngineLogLimit, kEngineLogFiles);
  // Each big line takes a file past the limit, so the next line rolls.
  const std::string big_a(kEngineLogLimit, 'a');
  writer.Write(big_a + "\n");
  EXPECT_FALSE(MachineFileExists(Generation(1)));
  writer.Write("b\n");  // LeafLog.1.log does not exist yet: the roll still renames and reopens
  EXPECT_EQ(ReadMachineFile(Generation(1)), big_a + "\n");
  EXPECT_EQ(ReadMachineFile(Current()), "b\n");

  const std::string big_c(kEngineLogLimit, 'c');
  writer.Write(big_c + "\n");  // 2 bytes were under the limit: no roll before this line
  EXPECT_EQ(ReadMachineFile(Current()), "b\n" + big_c + "\n");
  writer.Write("d\n");
  EXPECT_EQ(ReadMachineFile(Generation(2)), big_a + "\n");
  EXPECT_EQ(ReadMachineFile(Generation(1)), "b\n" + big_c + "\n");
  EXPECT_EQ(ReadMachineFile(Current()), "d\n");

  writer.Write(big_a + "\n");
  writer.Write("e\n");  // the oldest generation is dropped
  EXPECT_EQ(ReadMachineFile(Generation(2)), "b\n" + big_c + "\n");
  EXPECT_EQ(ReadMachineFile(Generation(1)), "d\n" + big_a + "\n");
  EXPECT_EQ(ReadMachineFile(Current()), "e\n");
  EXPECT_FALSE(MachineFileExists(Generation(3)));
}

TEST_F(LeafLogWriterTest, AnOversizedFileFromAnEarlierRunTakesOneLineBeforeRolling) {
  const std::string earlier(kEngineLogLimit + 10, 'x');
  winsim::testing::PlantFile(Current(), earlier);
  LeafLogWriter writer(Current(), kEngineLogLimit, kEngineLogFiles);
  writer.Write("first of run\n");
  EXPECT_EQ(ReadMachineFile(Current()), earlier + "first of run\n");
  writer.Write("second\n");
  EXPECT_EQ(ReadMachineFile(Generation(1)), earlier + "first of run\n");
  EXPECT_EQ(ReadMachineFile(Current()), "second\n");
}

TEST_F(LeafLogWriterTest, NoRollingWithoutFiles) {
  LeafLogWriter writer(Current(), 4, 0);
  for (int i = 0; i < 5; ++i) writer.Write("line\n");
  EXPECT_EQ(ReadMachineFile(Current()).size(), 25u);
  EXPECT_FALSE(MachineFileExists(Generation(1)));
}

TEST_F(LeafLogWriterTest, AFailedOpenDropsLinesForTheRestOfTheRun) {
  const std::wstring missing = L"C:\\NoSuchFolder\\LeafLog.log";
  LeafLogWriter writer(missing, 8, kEngineLogFiles);
  writer.Write("lost\n");
  winsim::testing::MakeMachineFolder(L"C:\\NoSuchFolder");
  writer.Write("also lost\n");  // no retry once the open failed
  EXPECT_FALSE(MachineFileExists(missing));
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
  for (const std::wstring& file : FilesIn(kLogDir)) {
    const std::string content = ReadMachineFile(file);
    ASSERT_FALSE(content.empty());
    ASSERT_EQ(content.back(), '\n');
    std::istringstream lines(content);
    std::string line;
    std::size_t last_length = 0;
    while (std::getline(lines, line)) {
      seen.insert(line);
      last_length = line.size() + 1;
    }
    EXPECT_LE(content.size() - last_length, static_cast<std::size_t>(kLimit));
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
