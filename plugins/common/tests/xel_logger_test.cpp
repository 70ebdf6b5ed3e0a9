// The plugins' debug logger: level gate, prefix, cut of long lines, one instance per process.
#include "plugin_common/xel_logger.h"

#include <gtest/gtest.h>
#include "win/windows.h"

#include <string>
#include <thread>
#include <vector>

#include "winsim/debug_output.h"

namespace {

class XelLoggerTest : public ::testing::Test {
 protected:
  void SetUp() override { winsim::ClearDebugOutput(); }
  void TearDown() override { XelLogger::Instance()->SetLevel(1); }
};

TEST_F(XelLoggerTest, LevelZeroIsSilentUntilTheMinimumIsLowered) {
  XelLogger::Instance()->Log(0, "%s %d\n", "before", 1);
  EXPECT_TRUE(winsim::CapturedDebugOutput().empty());
  XelLogger::Instance()->SetLevel(0);
  XelLogger::Instance()->Log(0, "%s %d\n", "after", 2);
  XelLogger::Instance()->LogW(0, L"%ls %d\n", L"wide", 3);
  EXPECT_EQ(winsim::CapturedDebugOutput(), (std::vector<std::string>{"after 2\n", "wide 3\n"}));
}

TEST_F(XelLoggerTest, LongLinesAreCutIntoOneOutput) {
  XelLogger::Instance()->SetLevel(0);
  const std::string narrow(3000, 'n');
  const std::wstring wide(3000, L'w');
  XelLogger::Instance()->Log(0, "%s", narrow.c_str());
  XelLogger::Instance()->LogW(0, L"%ls", wide.c_str());
  const auto out = winsim::CapturedDebugOutput();
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0], std::string(1022, 'n'));
  EXPECT_EQ(out[1], std::string(1023, 'w'));
}

TEST_F(XelLoggerTest, ScopeWritesStartAndEndWithThePrefix) {
  XelLogger::Instance()->SetLevel(0);
  { XelLogScope scope("vorlent_plugin", "GetSpeed"); }
  { XelLogScope scope(L"vorlent_plugin", L"WideScope"); }
  const std::string prefix = "[vorlent_plugin][D][PID:" + std::to_string(GetCurrentProcessId()) +
                             "][TID:" + std::to_string(GetCurrentThreadId()) + "]";
  EXPECT_EQ(XelLogPrefix("vorlent_plugin"), prefix);
  EXPECT_EQ(winsim::CapturedDebugOutput(),
            (std::vector<std::string>{prefix + " GetSpeed START\n", prefix + " GetSpeed END\n",
                                      prefix + " WideScope START\n", prefix + " WideScope END\n"}));
}

struct Counted : LazySingleton<Counted> {
  Counted() { ++made; }
  static inline std::atomic<int> made{0};
};

TEST(LazySingletonTest, ConcurrentFirstCallsMakeOneObject) {
  std::vector<std::thread> threads;
  std::vector<Counted*> seen(8);
  for (int i = 0; i < 8; ++i) threads.emplace_back([&, i] { seen[i] = Counted::Instance(); });
  for (auto& t : threads) t.join();
  for (auto* p : seen) EXPECT_EQ(p, seen[0]);
  EXPECT_EQ(Counted::made.load(), 1);
}

}  // namespace
