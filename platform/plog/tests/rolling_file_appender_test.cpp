// The rolling file appender: byte-order signature, line ends, rolling and the file set.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "plog/Appenders/RollingFileAppender.h"
#include "plog/Converters/NativeEOLConverter.h"
#include "plog/Converters/UTF8Converter.h"
#include "plog/Formatters/TxtFormatter.h"
#include "plog/Record.h"
#include "plog_testing/hooks.h"
#include "test_support.h"
#include "winsim/testing/fresh_machine.h"
#include "winsim/testing/machine_files.h"

namespace {

namespace fs = std::filesystem;
using plog_test::kBom;
using plog_test::readFile;
using plog_test::writeFile;

// What the service and the installer use, and what the VPN plugin uses.
using CrLfAppender =
    plog::RollingFileAppender<plog::TxtFormatter, plog::NativeEOLConverter<plog::UTF8Converter>>;
using LfAppender = plog::RollingFileAppender<plog::TxtFormatter, plog::UTF8Converter>;

// Every line is exactly 100 bytes with LF: prefix "2026-12-13 21:37:10.042 INFO  [7] [f@1] " is
// 40 bytes, then a 59-byte message and the line feed.
constexpr std::size_t kLineBytes = 100;

class RollingFileAppenderTest : public ::testing::Test {
 protected:
  template <class Appender>
  void log(Appender& appender, const std::string& message) {
    plog::Record record(plog::info, "void f()", 1, "", nullptr, 0);
    record << message;
    appender.write(record);
  }
  // A 100-byte line whose message starts with the given tag.
  template <class Appender>
  void logLine(Appender& appender, char tag) {
    log(appender, std::string(59, tag));
  }
  static std::string line(const std::string& message, const char* eol = "\n") {
    return "2026-12-13 21:37:10.042 INFO  [7] [f@1] " + message + eol;
  }

  plog_test::TempDir dir_;
  plog_test::ScopedTimeZone zone_{"XST-3"};
  plog_testing::ScopedClock clock_{1797187030, 42};
  plog_testing::ScopedThreadId tid_{7};
};

TEST_F(RollingFileAppenderTest, NewFileStartsWithTheSignatureAndPluginLinesEndInLf) {
  const fs::path path = dir_ / "tunvel_plugin.log";
  LfAppender appender(path.c_str(), 0x100000, 5);
  EXPECT_FALSE(fs::exists(path)) << "the file is opened on the first record";
  log(appender, "one");
  log(appender, "two\nlines");
  EXPECT_EQ(readFile(path), kBom + line("one") + line("two\nlines"));
}

TEST_F(RollingFileAppenderTest, ServiceLogTurnsEveryLineFeedIntoCrLf) {
  const fs::path path = dir_ / "VpnService.log";
  CrLfAppender appender(path.c_str(), 0x100000, 5);
  log(appender, "one");
  log(appender, "two\nlines");
  EXPECT_EQ(readFile(path), kBom + line("one", "\r\n") + line("two\r\nlines", "\r\n"));
}

TEST_F(RollingFileAppenderTest, DefaultConverterIsTheNativeCrLfOne) {
  const fs::path path = dir_ / "install.txt";
  plog::RollingFileAppender<plog::TxtFormatter> appender(path.c_str(), 1048576, 5);
  log(appender, "x");
  EXPECT_EQ(readFile(path), kBom + line("x", "\r\n"));
}

TEST_F(RollingFileAppenderTest, ExistingFileIsAppendedToWithoutASecondSignature) {
  const fs::path path = dir_ / "VpnService.log";
  writeFile(path, kBom + line("old"));
  LfAppender appender(path.c_str(), 0x100000, 5);
  log(appender, "new");
  EXPECT_EQ(readFile(path), kBom + line("old") + line("new"));
}

TEST_F(RollingFileAppenderTest, ExistingEmptyFileGetsTheSignature) {
  const fs::path path = dir_ / "VpnService.log";
  writeFile(path, "");
  LfAppender appender(path.c_str(), 0x100000, 5);
  log(appender, "new");
  EXPECT_EQ(readFile(path), kBom + line("new"));
}

TEST_F(RollingFileAppenderTest, RollsPastTheLimitKeepingTheFileCountAndShiftingNames) {
  const fs::path path = dir_ / "tunvel_plugin.log";
  // 3 BOM bytes + 10 lines = 1003 bytes: larger than 1000 only after the tenth line.
  LfAppender appender(path.c_str(), 1000, 3);
  for (int i = 0; i < 10; ++i) logLine(appender, 'a');
  EXPECT_EQ(readFile(path).size(), 3 + 10 * kLineBytes);
  EXPECT_FALSE(fs::exists(dir_ / "tunvel_plugin.1.log"));

  logLine(appender, 'b');  // rolls before writing
  EXPECT_EQ(readFile(dir_ / "tunvel_plugin.1.log").size(), 3 + 10 * kLineBytes);
  EXPECT_EQ(readFile(path), kBom + line(std::string(59, 'b')));

  for (int i = 0; i < 9; ++i) logLine(appender, 'b');
  logLine(appender, 'c');
  for (int i = 0; i < 9; ++i) logLine(appender, 'c');
  logLine(appender, 'd');

  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir_.path())) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"tunvel_plugin.1.log", "tunvel_plugin.2.log",
                                             "tunvel_plugin.log"}));
  // The 'a' file was deleted as the oldest; each file starts with the signature.
  EXPECT_EQ(
      readFile(dir_ / "tunvel_plugin.2.log"), kBom + [&] {
        std::string s;
        for (int i = 0; i < 10; ++i) s += line(std::string(59, 'b'));
        return s;
      }());
  EXPECT_EQ(readFile(dir_ / "tunvel_plugin.1.log").substr(0, 3 + kLineBytes),
            kBom + line(std::string(59, 'c')));
  EXPECT_EQ(readFile(path), kBom + line(std::string(59, 'd')));
}

TEST_F(RollingFileAppenderTest, FileAtExactlyTheLimitIsNotRolled) {
  const fs::path path = dir_ / "a.log";
  writeFile(path, std::string(1000 - kLineBytes, 'x'));
  LfAppender appender(path.c_str(), 1000, 2);
  logLine(appender, 'a');  // the file now holds exactly 1000 bytes
  logLine(appender, 'b');  // not larger than the limit: no roll
  EXPECT_FALSE(fs::exists(dir_ / "a.1.log"));
  logLine(appender, 'c');
  EXPECT_EQ(readFile(dir_ / "a.1.log").size(), 1000 + kLineBytes);
  EXPECT_EQ(readFile(path), kBom + line(std::string(59, 'c')));
}

TEST_F(RollingFileAppenderTest, OversizedFileAtStartTakesOneLineThenRolls) {
  const fs::path path = dir_ / "VpnService.log";
  writeFile(path, std::string(5000, 'x'));
  LfAppender appender(path.c_str(), 1000, 5);
  log(appender, "first");
  EXPECT_EQ(readFile(path), std::string(5000, 'x') + line("first"));
  log(appender, "second");
  EXPECT_EQ(readFile(dir_ / "VpnService.1.log"), std::string(5000, 'x') + line("first"));
  EXPECT_EQ(readFile(path), kBom + line("second"));
}

TEST_F(RollingFileAppenderTest, NameWithoutExtensionGetsTheNumberAtTheEnd) {
  const fs::path path = dir_ / "engine";
  LfAppender appender(path.c_str(), 1000, 3);
  for (int i = 0; i < 11; ++i) logLine(appender, 'a');
  EXPECT_TRUE(fs::exists(dir_ / "engine"));
  EXPECT_TRUE(fs::exists(dir_ / "engine.1"));
}

TEST_F(RollingFileAppenderTest, ZeroMaxFilesNeverRolls) {
  const fs::path path = dir_ / "a.log";
  LfAppender appender(path.c_str());
  for (int i = 0; i < 30; ++i) logLine(appender, 'a');
  EXPECT_EQ(readFile(path).size(), 3 + 30 * kLineBytes);
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_.path()), fs::directory_iterator()), 1);
}

TEST_F(RollingFileAppenderTest, TinyLimitIsRaisedToTheLibraryFloor) {
  const fs::path path = dir_ / "a.log";
  LfAppender appender(path.c_str(), 10, 3);
  for (int i = 0; i < 5; ++i) logLine(appender, 'a');
  EXPECT_FALSE(fs::exists(dir_ / "a.1.log"));
}

TEST_F(RollingFileAppenderTest, ExplicitRollStartsANewFile) {
  const fs::path path = dir_ / "a.log";
  LfAppender appender(path.c_str(), 0x100000, 2);
  log(appender, "one");
  appender.rollLogFiles();
  log(appender, "two");
  EXPECT_EQ(readFile(dir_ / "a.1.log"), kBom + line("one"));
  EXPECT_EQ(readFile(path), kBom + line("two"));
}

TEST_F(RollingFileAppenderTest, MissingFolderIsNotCreatedAndRecordsAreDropped) {
  const fs::path folder = dir_ / "Log";
  const fs::path path = folder / "tunvel_plugin.log";
  LfAppender appender(path.c_str(), 1000, 3);
  for (int i = 0; i < 20; ++i) logLine(appender, 'a');
  EXPECT_FALSE(fs::exists(folder));
  // Not retried later either, as the library does: the open happens once.
  fs::create_directory(folder);
  log(appender, "late");
  EXPECT_FALSE(fs::exists(path));
}

TEST_F(RollingFileAppenderTest, WideAndNarrowFileNamesNameTheSameFile) {
  // Not through fs::path's own wide conversion, which depends on the process's locale.
  const std::wstring wide = dir_.path().wstring() + L"/\u0416\u0443\u0440\u043d\u0430\u043b.log";
  const std::string narrow =
      dir_.path().string() + "/\xD0\x96\xD1\x83\xD1\x80\xD0\xBD\xD0\xB0\xD0\xBB.log";
  const fs::path path = narrow;
  {
    LfAppender appender(wide.c_str(), 0x100000, 5);
    log(appender, "wide");
  }
  {
    LfAppender appender(narrow.c_str(), 0x100000, 5);
    log(appender, "narrow");
  }
  EXPECT_EQ(readFile(path), kBom + line("wide") + line("narrow"));
}

// Product code names its log file by a Windows path; the records and the rolled files land in
// that machine folder, found in any letter case.
TEST_F(RollingFileAppenderTest, AWindowsPathNamesAFileOnTheMachine) {
  winsim::testing::FreshMachine machine;
  winsim::testing::MakeMachineFolder(L"C:\\ProgramData\\Orvane\\Logs");
  {
    LfAppender appender(L"c:/programdata/ORVANE/logs/Service.log", 1000, 3);
    for (int i = 0; i < 12; ++i) logLine(appender, static_cast<char>('a' + i));
  }
  const std::string current =
      winsim::testing::ReadMachineFile(L"C:\\ProgramData\\Orvane\\Logs\\Service.log");
  EXPECT_NE(current.find(std::string(59, 'l')), std::string::npos) << current;
  EXPECT_TRUE(winsim::testing::MachineFileExists(L"C:\\ProgramData\\Orvane\\Logs\\Service.1.log"));
  EXPECT_FALSE(winsim::testing::MachineFileExists(L"C:\\ProgramData\\Orvane\\Logs\\Service.3.log"));
}

}  // namespace
