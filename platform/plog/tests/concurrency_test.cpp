// Several threads logging at once: every line whole, none lost, also across rolls.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "plog/Appenders/RollingFileAppender.h"
#include "plog/Converters/NativeEOLConverter.h"
#include "plog/Formatters/TxtFormatter.h"
#include "plog/Log.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;

// 8 threads × 2000 lines give the 16000 lines that ExpectEveryLineOnceAndWhole requires.
constexpr int kThreads = 8;
constexpr int kLinesPerThread = 2000;

// Lines of every file, in file order, without the signature.
std::vector<std::string> readLines(const fs::path& folder) {
  std::vector<std::string> lines;
  for (const auto& entry : fs::directory_iterator(folder)) {
    std::string text = plog_test::readFile(entry.path());
    // Each file must begin with the signature; substr(3) then skips its three bytes before the
    // file is split into lines.
    EXPECT_EQ(text.rfind(plog_test::kBom, 0), 0u) << entry.path();
    std::istringstream in(text.substr(3));
    // getline splits on '\n' and keeps any '\r' at the end of the line, which the check below
    // relies on.
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    EXPECT_TRUE(text.empty() || text.back() == '\n') << "file ends inside a line";
  }
  return lines;
}

// The logger registers as get<30>() only while this function runs; joining every thread before
// returning ensures that no thread logs after the logger and appender are destroyed.
void RunWriters(const fs::path& path, std::size_t maxFileSize, int maxFiles) {
  plog::RollingFileAppender<plog::TxtFormatter, plog::NativeEOLConverter<>> appender(
      path.c_str(), maxFileSize, maxFiles);
  plog::Logger<30> logger(plog::debug);
  logger.addAppender(&appender);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t] {
      for (int i = 0; i < kLinesPerThread; ++i) {
        // The pad is 40 copies of a letter chosen by the writer ('a' for 0 through 'h' for 7), so
        // a torn or mixed line shows up as a wrong pad.
        PLOGI_(30) << "writer=" << t << " seq=" << i << " pad=" << std::string(40, 'a' + t);
      }
    });
  }
  for (auto& thread : threads) thread.join();
}

void ExpectEveryLineOnceAndWhole(const std::vector<std::string>& lines) {
  ASSERT_EQ(lines.size(), static_cast<std::size_t>(kThreads * kLinesPerThread));
  std::map<int, int> nextSeq;
  std::set<std::string> seen;
  for (const std::string& line : lines) {
    ASSERT_EQ(line.back(), '\r') << line;
    const std::size_t at = line.find("] writer=");
    ASSERT_NE(at, std::string::npos) << line;
    int writer = -1, seq = -1;
    char pad[64] = {};
    // %63s stops at the trailing '\r', because it counts as white space, so pad holds only the
    // letters.
    ASSERT_EQ(std::sscanf(line.c_str() + at, "] writer=%d seq=%d pad=%63s", &writer, &seq, pad), 3)
        << line;
    EXPECT_EQ(std::string(pad), std::string(40, 'a' + writer)) << line;
    // Each writer/seq pair may appear only once, so a line written twice fails here.
    EXPECT_TRUE(seen.insert(std::to_string(writer) + "/" + std::to_string(seq)).second) << line;
  }
  EXPECT_EQ(seen.size(), lines.size());
}

TEST(Concurrency, EightWritersInterleaveNoLinesAndLoseNone) {
  plog_test::TempDir dir;
  RunWriters(dir / "VpnService.log", 64 * 1024 * 1024, 5);
  ExpectEveryLineOnceAndWhole(readLines(dir.path()));
}

TEST(Concurrency, EightWritersAcrossRollsKeepEveryLine) {
  plog_test::TempDir dir;
  // About 1.9 MB in 64 KB files: some 30 rolls, all files kept.
  RunWriters(dir / "VpnService.log", 64 * 1024, 64);
  // More than 20 files shows that rolling actually happened.
  EXPECT_GT(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 20);
  ExpectEveryLineOnceAndWhole(readLines(dir.path()));
}

}  // namespace
