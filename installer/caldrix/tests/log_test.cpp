// The installer log: its path, one setup per process, the record format, rolling.
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "caldrix/caldrix.h"
#include "caldrix_test_support.h"
#include "install_log_path.h"
#include "winsim/machine.h"

namespace caldrix_testing {
namespace {

namespace fs = std::filesystem;

std::string ReadAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<fs::path> LogFiles() {
  std::vector<fs::path> out;
  const fs::path temp = winsim::UserLocalAppDataDir("User") / "Temp";
  if (!fs::is_directory(temp)) return out;
  for (const auto& e : fs::directory_iterator(temp)) {
    if (e.path().filename().string().rfind("TamrelVPN-", 0) == 0) out.push_back(e.path());
  }
  return out;
}

// The path printed by InitLog's "log path: <path>" line.
fs::path PrintedPath(const std::string& line) {
  const std::string prefix = "log path: ";
  EXPECT_EQ(line.rfind(prefix, 0), 0u) << line;
  return fs::path(line.substr(prefix.size(), line.size() - prefix.size() - 1));
}

class InstallLog : public CaldrixTest {};

TEST_F(InstallLog, PathIsTheUsersTempFolderWithTagAndLocalTime) {
  std::tm time{};
  time.tm_year = 2026 - 1900;
  time.tm_mon = 11;
  time.tm_mday = 13;
  time.tm_hour = 21;
  time.tm_min = 37;
  time.tm_sec = 10;
  EXPECT_EQ(caldrix::InstallLogPath(L"/users/u/Local", L"setup", time),
            L"/users/u/Local/Temp/TamrelVPN-setup-261213-213710.txt");
}

TEST_F(InstallLog, TagIsSafeForAFileName) {
  struct Case {
    const wchar_t* tag;
    const wchar_t* safe;
  };
  const Case cases[] = {
      {L"setup", L"setup"},    {L"a/b\\c:d", L"a_b_c_d"},      {L"..", L"_."},
      {L"x..y", L"x_.y"},      {L"../../evil", L"_.__._evil"}, {L"v1.2", L"v1.2"},
      {L"<|>?*\"", L"______"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.tag, c.tag + std::wcslen(c.tag)));
    const std::wstring safe = caldrix::SafeLogTag(c.tag);
    EXPECT_EQ(safe, c.safe);
    EXPECT_EQ(safe.find(L".."), std::wstring::npos);
  }
}

TEST_F(InstallLog, HostileTagStaysInTheTempFolder) {
  const std::string out = Printed([] {
    InitLog(L"../../../../evil");
    WriteLog(L"kept");
  });
  const fs::path path = PrintedPath(out.substr(0, out.find('\n') + 1));
  EXPECT_EQ(path.parent_path(), winsim::UserLocalAppDataDir("User") / "Temp");
  EXPECT_EQ(LogFiles().size(), 1u);
  EXPECT_NE(ReadAll(path).find("kept"), std::string::npos);
}

TEST_F(InstallLog, WriteLogBeforeInitLogOnlyPrints) {
  EXPECT_EQ(Printed([] { WriteLog(L"early"); }), "WriteLog\n");
  EXPECT_TRUE(LogFiles().empty());
}

TEST_F(InstallLog, FirstInitLogWinsAndRecordsAreWrittenOnce) {
  std::string out = Printed([] {
    InitLog(L"setup");
    InitLog(L"second");
    WriteLog(L"installing the driver");
    WriteLog(nullptr);
  });
  const std::size_t first_end = out.find('\n') + 1;
  const std::size_t second_end = out.find('\n', first_end) + 1;
  const fs::path first = PrintedPath(out.substr(0, first_end));
  const fs::path second = PrintedPath(out.substr(first_end, second_end - first_end));
  EXPECT_EQ(out.substr(second_end), "WriteLog\nWriteLog\n");
  EXPECT_NE(first.filename().string().find("TamrelVPN-setup-"), std::string::npos);
  EXPECT_NE(second.filename().string().find("TamrelVPN-second-"), std::string::npos);
  EXPECT_FALSE(fs::exists(second));
  ASSERT_EQ(LogFiles().size(), 1u);

  const std::string text = ReadAll(first);
  ASSERT_GE(text.size(), 3u);
  EXPECT_EQ(text.substr(0, 3), "\xEF\xBB\xBF");
  const std::regex line(
      R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} INFO  \[\d+\] \[WriteLog@\d+\] (.*)\r\n)");
  std::vector<std::string> messages;
  for (auto it = std::sregex_iterator(text.begin() + 3, text.end(), line);
       it != std::sregex_iterator(); ++it) {
    messages.push_back((*it)[1]);
  }
  EXPECT_EQ(messages, (std::vector<std::string>{"installing the driver", "(null)"}));
}

TEST_F(InstallLog, RollsOverAtOneMebibyteKeepingFiveFiles) {
  Printed([] { InitLog(L"roll"); });
  const std::wstring chunk(100 * 1024, L'x');
  Printed([&] {
    for (int i = 0; i < 70; ++i) WriteLog(chunk.c_str());
  });
  const std::vector<fs::path> files = LogFiles();
  EXPECT_EQ(files.size(), 5u);
  for (const fs::path& f : files) EXPECT_LE(fs::file_size(f), 1048576u + 110 * 1024u);
}

}  // namespace
}  // namespace caldrix_testing
