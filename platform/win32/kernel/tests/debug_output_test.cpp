/*
 * Checks the debug output capture. Each OutputDebugString call is kept as one UTF-8 entry in call
 * order, and a null string adds nothing. Only the newest kDebugOutputKept entries are kept, and
 * writers on several threads lose none. Text is echoed to stderr only when WINSIM_DEBUG_OUTPUT is
 * set. The fixture clears the capture and unsets the variable, so each test starts empty and
 * quiet.
 */
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "win/windows.h"
#include "winsim/debug_output.h"

using ::testing::internal::CaptureStderr;
using ::testing::internal::GetCapturedStderr;

class DebugOutput : public ::testing::Test {
 protected:
  void SetUp() override {
    winsim::ClearDebugOutput();
    ::unsetenv("WINSIM_DEBUG_OUTPUT");
  }
  void TearDown() override { ::unsetenv("WINSIM_DEBUG_OUTPUT"); }
};

TEST_F(DebugOutput, KeepsEachCallInOrder) {
  OutputDebugStringA("my_test:[SievraCreateSession] ok\n");
  OutputDebugStringW(L"wide \u4e2d");
  // Ignored: the expected list below has no entry for it.
  OutputDebugStringA(nullptr);
  OutputDebugStringA("\xA3\xBA");  // narrow text is in the ANSI page, 1252: "£º"
  const std::vector<std::string> expected = {"my_test:[SievraCreateSession] ok\n",
                                             "wide \xE4\xB8\xAD", "\xC2\xA3\xC2\xBA"};
  EXPECT_EQ(winsim::CapturedDebugOutput(), expected);
  winsim::ClearDebugOutput();
  EXPECT_TRUE(winsim::CapturedDebugOutput().empty());
}

TEST_F(DebugOutput, EchoesToStandardErrorOnlyWhenAsked) {
  CaptureStderr();
  OutputDebugStringA("quiet");
  EXPECT_EQ(GetCapturedStderr(), "");

  ::setenv("WINSIM_DEBUG_OUTPUT", "1", 1);
  CaptureStderr();
  OutputDebugStringA("line one\n");
  OutputDebugStringW(L"line two");
  // The echo puts a newline after "line two" but none after "line one\n", which already ends in
  // one.
  EXPECT_EQ(GetCapturedStderr(), "line one\nline two\n");
}

TEST_F(DebugOutput, KeepsOnlyTheMostRecentEntries) {
  for (std::size_t i = 0; i < winsim::kDebugOutputKept + 5; ++i) {
    OutputDebugStringA(std::to_string(i).c_str());
  }
  const std::vector<std::string> kept = winsim::CapturedDebugOutput();
  ASSERT_EQ(kept.size(), winsim::kDebugOutputKept);
  // With kDebugOutputKept + 5 calls the entries "0" to "4" are dropped, so the oldest kept is "5"
  // and the newest is kDebugOutputKept + 4.
  EXPECT_EQ(kept.front(), "5");
  EXPECT_EQ(kept.back(), std::to_string(winsim::kDebugOutputKept + 4));
}

TEST_F(DebugOutput, ConcurrentWritersLoseNothing) {
  std::vector<std::thread> writers;
  for (int t = 0; t < 4; ++t) {
    writers.emplace_back([] {
      for (int i = 0; i < 100; ++i) OutputDebugStringW(L"x");
    });
  }
  for (auto& w : writers) w.join();
  EXPECT_EQ(winsim::CapturedDebugOutput().size(), 400u);
}
