#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "sentry.h"
#include "sentry_testing/records.h"
#include "winsim/testing/fresh_machine.h"
#include "winsim/testing/machine_files.h"

namespace fs = std::filesystem;
using sentry_testing::ReadRecords;
using sentry_testing::RecordsOfKind;

namespace {

class SentryClient : public winsim::testing::MachineTest {
 protected:
  void TearDown() override { sentry_close(); }

  // The client is given the database by its Windows path; the records are read on the host.
  static constexpr const char* kDatabase = "C:\\ProgramData\\Orvane\\crash-db";
  static fs::path Database() {
    return winsim::testing::HostPathOf(L"C:\\ProgramData\\Orvane\\crash-db");
  }

  int Start(const char* dsn = nullptr, int debug = 0) {
    sentry_options_t* options = sentry_options_new();
    if (dsn != nullptr) sentry_options_set_dsn(options, dsn);
    sentry_options_set_database_path(options, kDatabase);
    sentry_options_set_release(options, "OrvaneService@1.2.3");
    sentry_options_set_environment(options, "dev");
    sentry_options_set_debug(options, debug);
    return sentry_init(options);
  }

  static void Crumb(const char* message, const char* level) {
    sentry_value_t crumb = sentry_value_new_breadcrumb("default", message);
    sentry_value_set_by_key(crumb, "category", sentry_value_new_string("debug"));
    sentry_value_set_by_key(crumb, "level", sentry_value_new_string(level));
    sentry_add_breadcrumb(crumb);
  }

  static void SetUser(const char* id) {
    sentry_value_t user = sentry_value_new_object();
    sentry_value_set_by_key(user, "id", sentry_value_new_string(id));
    sentry_set_user(user);
  }
};

TEST_F(SentryClient, NotStartedCallsAreAcceptedAndRecordNothing) {
  Crumb("early", "info");
  SetUser("u1");
  sentry_remove_user();
  const sentry_uuid_t id =
      sentry_capture_event(sentry_value_new_message_event(SENTRY_LEVEL_ERROR, nullptr, "lost"));
  EXPECT_EQ(std::string(id.bytes, 16), std::string(16, '\0'));
  EXPECT_EQ(sentry_close(), 0);
  EXPECT_EQ(sentry_init(nullptr), 1);
  EXPECT_FALSE(fs::exists(Database()));
}

TEST_F(SentryClient, RecordsARunInOrder) {
  ASSERT_EQ(Start(), 0);
  Crumb("service start", "info");
  SetUser("user-42");
  Crumb("leaf init error", "error");
  sentry_remove_user();
  EXPECT_EQ(sentry_close(), 0);

  ASSERT_EQ(sentry_testing::RunFiles(Database()).size(), 1u);
  const auto records = ReadRecords(Database());
  ASSERT_EQ(records.size(), 6u);
  std::vector<std::string> kinds;
  for (const auto& r : records) kinds.push_back(r["kind"]);
  EXPECT_EQ(kinds, (std::vector<std::string>{"init", "breadcrumb", "user", "breadcrumb", "user",
                                             "close"}));
  EXPECT_EQ(records[0]["release"], "OrvaneService@1.2.3");
  EXPECT_EQ(records[0]["environment"], "dev");
  EXPECT_EQ(records[0]["debug"], false);
  EXPECT_EQ(records[1]["value"]["message"], "service start");
  EXPECT_EQ(records[1]["value"]["type"], "default");
  EXPECT_EQ(records[1]["value"]["category"], "debug");
  EXPECT_EQ(records[1]["value"]["level"], "info");
  EXPECT_EQ(records[2]["value"], (nlohmann::json{{"id", "user-42"}}));
  EXPECT_EQ(records[3]["value"]["level"], "error");
  EXPECT_TRUE(records[4]["value"].is_null());
}

TEST_F(SentryClient, ClosedClientIgnoresLaterCalls) {
  ASSERT_EQ(Start(), 0);
  EXPECT_EQ(sentry_close(), 0);
  Crumb("after close", "info");
  SetUser("late");
  EXPECT_EQ(sentry_close(), 0);
  EXPECT_EQ(RecordsOfKind(Database(), "breadcrumb").size(), 0u);
  EXPECT_EQ(RecordsOfKind(Database(), "user").size(), 0u);
  EXPECT_EQ(RecordsOfKind(Database(), "close").size(), 1u);
}

TEST_F(SentryClient, SecondInitClosesTheFirstRun) {
  ASSERT_EQ(Start(), 0);
  Crumb("first run", "info");
  ASSERT_EQ(Start(), 0);
  Crumb("second run", "info");
  sentry_close();
  ASSERT_EQ(sentry_testing::RunFiles(Database()).size(), 2u);
  const auto records = ReadRecords(Database());
  std::vector<std::string> kinds;
  for (const auto& r : records) kinds.push_back(r["kind"]);
  EXPECT_EQ(kinds, (std::vector<std::string>{"init", "breadcrumb", "close", "init", "breadcrumb",
                                             "close"}));
  EXPECT_EQ(records[4]["value"]["message"], "second run");
}

TEST_F(SentryClient, DatabaseFolderIsCreatedAndRunFileIsOwnerOnly) {
  ASSERT_EQ(Start(), 0);
  ASSERT_TRUE(fs::is_directory(Database()));
  const auto files = sentry_testing::RunFiles(Database());
  ASSERT_EQ(files.size(), 1u);
  struct stat st {};
  ASSERT_EQ(::stat(files[0].c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(SentryClient, RelativeDatabasePathResolvesAgainstWorkingDirectory) {
  const fs::path previous = fs::current_path();
  fs::current_path(machine_.root());
  sentry_options_t* options = sentry_options_new();
  int result = sentry_init(options);  // default path ".sentry-native"
  fs::current_path(previous);
  ASSERT_EQ(result, 0);
  Crumb("here", "info");
  sentry_close();
  EXPECT_EQ(RecordsOfKind(machine_.root() / ".sentry-native", "breadcrumb").size(), 1u);
}

TEST_F(SentryClient, WideDatabasePathKeepsNonAsciiNames) {
  sentry_options_t* options = sentry_options_new();
  sentry_options_set_database_pathw(options, L"c:/Donn\u00e9es \U0001F600");
  ASSERT_EQ(sentry_init(options), 0);
  sentry_close();
  EXPECT_TRUE(winsim::testing::MachineFileExists(L"C:\\Donn\u00e9es \U0001F600"));
  EXPECT_TRUE(fs::is_directory(machine_.root() / "C" /
                               "Donn\xc3\xa9"
                               "es \xf0\x9f\x98\x80"));
}

TEST_F(SentryClient, UnusableDatabaseFolderFailsTheStart) {
  winsim::testing::PlantFile(L"C:\\ProgramData\\Orvane\\crash-db", "a file in the way");
  EXPECT_EQ(Start(), 1);
  Crumb("dropped", "info");
  EXPECT_EQ(sentry_close(), 0);
}

TEST_F(SentryClient, OnlyAWellFormedDsnEnablesSending) {
  struct Case {
    const char* dsn;
    bool sending;
  };
  const Case cases[] = {
      {nullptr, false},
      {"", false},
      {"https://0123456789abcdef0123456789abcdef@ingest.example.net/42", true},
      {"http://0123456789abcdef0123456789abcdef@localhost:9000/sub/7", true},
      {"ftp://key@host/1", false},
      {"https://host/1", false},
      {"https://key@host", false},
      {"https://key@/1", false},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(Start(c.dsn), 0);
    sentry_close();
    const auto inits = RecordsOfKind(Database(), "init");
    ASSERT_FALSE(inits.empty());
    EXPECT_EQ(inits.back()["sending"], c.sending) << (c.dsn ? c.dsn : "(null)");
    EXPECT_FALSE(inits.back().contains("dsn"));
  }
}

TEST_F(SentryClient, DebugSwitchControlsDiagnostics) {
  testing::internal::CaptureStderr();
  ASSERT_EQ(Start(nullptr, 1), 0);
  sentry_close();
  const std::string with_debug = testing::internal::GetCapturedStderr();
  EXPECT_NE(with_debug.find("[sentry] INFO using database path"), std::string::npos) << with_debug;

  testing::internal::CaptureStderr();
  ASSERT_EQ(Start(nullptr, 0), 0);
  sentry_close();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  const auto inits = RecordsOfKind(Database(), "init");
  ASSERT_EQ(inits.size(), 2u);
  EXPECT_EQ(inits[0]["debug"], true);
  EXPECT_EQ(inits[1]["debug"], false);
}

TEST_F(SentryClient, EventCarriesScopeAndKeepsTheLatestHundredBreadcrumbs) {
  ASSERT_EQ(Start(), 0);
  for (int i = 0; i < 120; ++i) Crumb(std::to_string(i).c_str(), "info");
  SetUser("u-7");
  const sentry_uuid_t id =
      sentry_capture_event(sentry_value_new_message_event(SENTRY_LEVEL_ERROR, "svc", "boom"));
  EXPECT_NE(std::string(id.bytes, 16), std::string(16, '\0'));
  sentry_close();
  const auto events = RecordsOfKind(Database(), "event");
  ASSERT_EQ(events.size(), 1u);
  const auto& event = events[0]["value"];
  EXPECT_EQ(event["level"], "error");
  EXPECT_EQ(event["message"]["formatted"], "boom");
  EXPECT_EQ(event["release"], "OrvaneService@1.2.3");
  EXPECT_EQ(event["environment"], "dev");
  EXPECT_EQ(event["user"]["id"], "u-7");
  ASSERT_EQ(event["breadcrumbs"].size(), 100u);
  EXPECT_EQ(event["breadcrumbs"][0]["message"], "20");
  EXPECT_EQ(event["breadcrumbs"][99]["message"], "119");
}

TEST_F(SentryClient, ConcurrentBreadcrumbsAreAllRecordedWhole) {
  ASSERT_EQ(Start(), 0);
  constexpr int kThreads = 8;
  constexpr int kEach = 200;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t] {
      for (int i = 0; i < kEach; ++i) {
        Crumb(("t" + std::to_string(t) + "-" + std::to_string(i)).c_str(), "info");
      }
    });
  }
  for (auto& thread : threads) thread.join();
  sentry_close();
  // ReadRecords skips lines that are not JSON, so a torn line would show as a missing record.
  EXPECT_EQ(RecordsOfKind(Database(), "breadcrumb").size(),
            static_cast<std::size_t>(kThreads * kEach));
}

using SentryClientDeathTest = SentryClient;

TEST_F(SentryClientDeathTest, CrashIsRecordedAfterTheBreadcrumbsBeforeIt) {
  // The forked child shares this fixture's database folder.
  GTEST_FLAG_SET(death_test_style, "fast");
  EXPECT_DEATH(
      {
        if (Start() != 0) std::_Exit(3);
        Crumb("before the crash", "info");
        std::abort();
      },
      "");
  const auto records = ReadRecords(Database());
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[1]["value"]["message"], "before the crash");
  EXPECT_EQ(records[2]["kind"], "crash");
  EXPECT_EQ(records[2]["signal"], SIGABRT);
}

}  // namespace
