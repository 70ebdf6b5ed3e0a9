// The text line layout: local date and time with milliseconds, severity, thread id, function and
// line, message.

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "plog/Formatters/TxtFormatter.h"
#include "plog/Record.h"
#include "plog_testing/hooks.h"
#include "test_support.h"

namespace {

// 2026-12-13 18:37:10 UTC, which is 21:37:10 three hours east of Greenwich.
constexpr std::time_t kTime = 1797187030;

class TxtFormatterTest : public ::testing::Test {
 protected:
  plog_test::ScopedTimeZone zone_{"XST-3"};
  plog_testing::ScopedClock clock_{kTime, 42};
  plog_testing::ScopedThreadId tid_{7736};
};

TEST_F(TxtFormatterTest, LineLayoutByteForByte) {
  plog::Record record(plog::info, "grpc::Status VpnServiceImpl::StartVpn(grpc::ServerContext*)", 57,
                      "", nullptr, 0);
  record << "called " << 85 << ' ' << std::string("ok");
  EXPECT_EQ(plog::TxtFormatter::format(record),
            "2026-12-13 21:37:10.042 INFO  [7736] [VpnServiceImpl::StartVpn@57] called 85 ok\n");
  EXPECT_EQ(plog::TxtFormatter::header(), "");
}

TEST_F(TxtFormatterTest, EachSeverityNameIsPaddedToFiveColumns) {
  const struct {
    int severity;
    const char* field;
  } cases[] = {{plog::none, "NONE "},    {plog::fatal, "FATAL"},
               {plog::error, "ERROR"},   {plog::warning, "WARN "},
               {plog::info, "INFO "},    {plog::debug, "DEBUG"},
               {plog::verbose, "VERB "}, {7, "NONE "}};
  for (const auto& c : cases) {
    plog::Record record(static_cast<plog::Severity>(c.severity), "void f()", 1, "", nullptr, 0);
    record << "m";
    EXPECT_EQ(plog::TxtFormatter::format(record),
              std::string("2026-12-13 21:37:10.042 ") + c.field + " [7736] [f@1] m\n")
        << c.severity;
  }
}

TEST(TxtFormatter, PadsEveryDateFieldAndMillisecondsInLocalTime) {
  plog_test::ScopedTimeZone zone("XST-3");
  // 2027-01-02 03:04:05 UTC: single-digit month, day, hour, minute and second; 7 ms.
  plog_testing::ScopedClock clock(1798859045, 7);
  plog_testing::ScopedThreadId tid(1);
  plog::Record record(plog::debug, "void f()", 1, "", nullptr, 0);
  EXPECT_EQ(plog::TxtFormatter::format(record), "2027-01-02 06:04:05.007 DEBUG [1] [f@1] \n");
}

TEST_F(TxtFormatterTest, MessageTextIsUtf8WhateverTheCharacterType) {
  plog::Record record(plog::info, "void f()", 3, "", nullptr, 0);
  const char* nullText = nullptr;
  const wchar_t* nullWide = nullptr;
  record << L"caf\u00e9 " << std::wstring(L"\U0001F600") << ' ' << L'\u00fc' << ' ' << nullText
         << ' ' << nullWide << ' ' << std::filesystem::path("C:/Log/VpnService.log");
  EXPECT_STREQ(record.getMessage(),
               "caf\xC3\xA9 \xF0\x9F\x98\x80 \xC3\xBC (null) (null) C:/Log/VpnService.log");
}

TEST_F(TxtFormatterTest, StreamManipulatorsApply) {
  plog::Record record(plog::info, "void f()", 3, "", nullptr, 0);
  record << std::hex << 255 << std::dec << ' ' << 255 << std::endl;
  EXPECT_STREQ(record.getMessage(), "ff 255\n");
}

TEST(Record, StampsTheRealClockAndThreadWithoutHooks) {
  // The same clock as the record's: time() reads a coarser one that can still show the previous
  // second a few milliseconds after the real clock has moved on.
  const auto seconds_now = [] {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
  };
  const std::time_t before = static_cast<std::time_t>(seconds_now());
  plog::Record record(plog::info, "void f()", 1, "", nullptr, 0);
  const std::time_t after = static_cast<std::time_t>(seconds_now());
  EXPECT_GE(record.getTime().time, before);
  EXPECT_LE(record.getTime().time, after);
  EXPECT_LT(record.getTime().millitm, 1000);
  EXPECT_EQ(record.getTid(), static_cast<unsigned int>(::gettid()));
}

}  // namespace
