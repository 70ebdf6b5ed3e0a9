// Loggers, instances, severity filtering and the log macros.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "plog/Appenders/IAppender.h"
#include "plog/Initializers/RollingFileInitializer.h"
#include "plog/Log.h"
#include "plog_testing/hooks.h"
#include "test_support.h"

namespace {

// Only copies are kept, because a Record cannot be copied and exists only during write.
struct Captured {
  plog::Severity severity;
  std::string message;
  int instance;
};

class Capture : public plog::IAppender {
 public:
  void write(const plog::Record& record) override {
    // getMessage rebuilds the text from the record's stream each time it is called.
    records.push_back({record.getSeverity(), record.getMessage(), record.getInstanceId()});
  }
  std::vector<Captured> records;
};

// Counts calls of Touch, showing whether a macro's stream expression ran.
int evaluated = 0;
const char* Touch() {
  ++evaluated;
  return "x";
}

TEST(Logger, WritesUpToItsMaximumSeverityAndDoesNotEvaluateTheRest) {
  plog::Logger<10> logger(plog::debug);
  Capture capture;
  logger.addAppender(&capture);
  evaluated = 0;

  // Against a maximum of debug (5), none through debug pass; verbose (6) is rejected before its
  // Touch runs, giving 6 records and 6 evaluations.
  PLOG_NONE_(10) << Touch();
  PLOG_FATAL_(10) << Touch();
  PLOG_ERROR_(10) << Touch();
  PLOG_WARNING_(10) << Touch();
  PLOG_INFO_(10) << Touch();
  PLOG_DEBUG_(10) << Touch();
  PLOG_VERBOSE_(10) << Touch();

  ASSERT_EQ(capture.records.size(), 6u);
  EXPECT_EQ(evaluated, 6) << "the VERB record's stream expression must not run";
  const plog::Severity expected[] = {plog::none,    plog::fatal, plog::error,
                                     plog::warning, plog::info,  plog::debug};
  for (std::size_t i = 0; i < 6; ++i) EXPECT_EQ(capture.records[i].severity, expected[i]);

  // With the maximum at error (2), warning (3) is dropped and error passes, so both counts rise by
  // one, to 7.
  logger.setMaxSeverity(plog::error);
  PLOG_WARNING_(10) << Touch();
  PLOG_ERROR_(10) << Touch();
  EXPECT_EQ(capture.records.size(), 7u);
  EXPECT_EQ(evaluated, 7);
}

TEST(Logger, WithoutALoggerNothingIsEvaluated) {
  // No Logger<11> is made anywhere, so the macro's loop condition fails before the stream
  // expression runs.
  ASSERT_EQ(plog::get<11>(), nullptr);
  evaluated = 0;
  PLOG_FATAL_(11) << Touch();
  EXPECT_EQ(evaluated, 0);
}

TEST(Logger, InstancesAreSeparate) {
  plog::Logger<12> first(plog::debug);
  plog::Logger<13> second(plog::info);
  Capture a, b;
  first.addAppender(&a);
  second.addAppender(&b);

  PLOG_ERROR_(12) << "to 12";
  PLOGI_(13) << "to 13";
  PLOGD_(13) << "not to 13";

  ASSERT_EQ(a.records.size(), 1u);
  EXPECT_EQ(a.records[0].message, "to 12");
  EXPECT_EQ(a.records[0].instance, 12);
  ASSERT_EQ(b.records.size(), 1u);
  EXPECT_EQ(b.records[0].message, "to 13");
}

TEST(Logger, DestroyedLoggerIsNoLongerAnswered) {
  {
    plog::Logger<14> logger(plog::debug);
    // The constructor registers the logger only if no other logger of this id is registered; the
    // destructor clears the slot only if it still holds this logger.
    EXPECT_EQ(plog::get<14>(), &logger);
  }
  EXPECT_EQ(plog::get<14>(), nullptr);
}

TEST(Logger, EveryAppenderGetsEachRecordOnce) {
  plog::Logger<15> logger(plog::debug);
  Capture a, b;
  // addAppender returns the logger so calls can be chained; the second add of a is ignored as a
  // duplicate.
  logger.addAppender(&a).addAppender(&b).addAppender(&a);
  PLOGW_(15) << "both";
  EXPECT_EQ(a.records.size(), 1u);
  EXPECT_EQ(b.records.size(), 1u);
}

TEST(Logger, MacroBindsInsideIfElseAsWritten) {
  plog::Logger<16> logger(plog::debug);
  Capture capture;
  logger.addAppender(&capture);
  // Each macro expands to a single for statement, so the else binds to the if as written.
  for (const bool condition : {true, false}) {
    if (condition)
      PLOGI_(16) << "then";
    else
      PLOGI_(16) << "else";
  }
  ASSERT_EQ(capture.records.size(), 2u);
  EXPECT_EQ(capture.records[0].message, "then");
  EXPECT_EQ(capture.records[1].message, "else");
}

TEST(Logger, ConditionalFormsLogOnlyWhenTheConditionHolds) {
  plog::Logger<17> logger(plog::debug);
  Capture capture;
  logger.addAppender(&capture);
  evaluated = 0;
  // With a false condition the outer loop never runs, so Touch is called only by the second line.
  PLOGI_IF_(17, false) << Touch();
  PLOGI_IF_(17, true) << Touch();
  EXPECT_EQ(evaluated, 1);
  EXPECT_EQ(capture.records.size(), 1u);
}

TEST(Init, DefaultInstanceMacrosReachTheLoggerMadeByInit) {
  Capture capture;
  plog::Logger<0>& logger = plog::init(plog::debug, &capture);
  EXPECT_EQ(plog::get(), &logger);
  // A second init passes no appender and leaves the maximum alone: verbose is ignored, and the
  // maximum stays debug.
  EXPECT_EQ(&plog::init(plog::verbose), &logger) << "a second init answers the same logger";
  EXPECT_EQ(logger.getMaxSeverity(), plog::debug);
  PLOG_INFO << "info";
  PLOGD << "debug";
  // Verbose is above debug and is dropped, leaving the three records info, debug and error.
  PLOGV << "verbose";
  PLOG(plog::error) << "error";
  ASSERT_EQ(capture.records.size(), 3u);
  EXPECT_EQ(capture.records[2].message, "error");
}

TEST(Init, FileInitializerWritesATextLogWithNativeLineEnds) {
  plog_test::TempDir dir;
  // The time zone, clock and thread id are fixed so the expected line can be compared byte for
  // byte.
  plog_test::ScopedTimeZone zone("XST-3");
  plog_testing::ScopedClock clock(1797187030, 42);
  plog_testing::ScopedThreadId tid(5);
  const std::filesystem::path path = dir / "TamrelVPN-setup-261213-213710.txt";
  // The file initializer's appender and logger are statics of this template instance, so this
  // first call opens path.
  plog::init<18>(plog::debug, path.c_str(), 1048576, 5);
  // The same instance's statics already exist, so this call returns the same logger and other.txt
  // is never opened.
  plog::init<18>(plog::debug, (dir / "other.txt").c_str(), 1048576, 5);  // ignored
  PLOGI_(18) << "hello";
  const int line = __LINE__ - 1;
  PLOGV_(18) << "hidden";
  // Expected content: the signature, then one line with "INFO " padded to five columns, thread id
  // 5, the test body's qualified name and its line, ending in "\r\n". The verbose record is
  // absent.
  EXPECT_EQ(plog_test::readFile(path),
            std::string(plog_test::kBom) +
                "2026-12-13 21:37:10.042 INFO  [5] [`anonymous-namespace'::"
                "Init_FileInitializerWritesATextLogWithNativeLineEnds_Test::TestBody@" +
                std::to_string(line) + "] hello\r\n");
  EXPECT_FALSE(std::filesystem::exists(dir / "other.txt"));
}

}  // namespace
