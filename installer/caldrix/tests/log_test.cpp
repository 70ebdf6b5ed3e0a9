// The installer log: its path, one setup per process, the record format, rolling.
#include <regex>
#include <string>
#include <vector>

#include "caldrix/caldrix.h"
#include "caldrix_test_support.h"
#include "install_log_path.h"
#include "winsim/testing/machine_files.h"

namespace caldrix_testing {
namespace {

using winsim::testing::MachineFileExists;
using winsim::testing::ReadMachineFile;

constexpr wchar_t kTempFolder[] = L"C:\\Users\\User\\AppData\\Local\\Temp";

// The installer's log files in the user's Temp folder, through FindFirstFileW.
std::vector<std::wstring> LogFiles() {
  std::vector<std::wstring> out;
  WIN32_FIND_DATAW found{};
  const HANDLE find = FindFirstFileW((std::wstring(kTempFolder) + L"\\TamrelVPN-*").c_str(), &found);
  if (find == INVALID_HANDLE_VALUE) return out;
  do {
    out.push_back(std::wstring(kTempFolder) + L"\\" + found.cFileName);
  } while (FindNextFileW(find, &found));
  FindClose(find);
  return out;
}

// The path printed by InitLog's "log path: <path>" line (ASCII here).
std::wstring PrintedPath(const std::string& line) {
  const std::string prefix = "log path: ";
  EXPECT_EQ(line.rfind(prefix, 0), 0u) << line;
  const std::string path = line.substr(prefix.size(), line.size() - prefix.size() - 1);
  return std::wstring(path.begin(), path.end());
}

std::wstring FileNameOf(const std::wstring& path) { return path.substr(path.rfind(L'\\') + 1); }

class InstallLog : public CaldrixTest {};

TEST_F(InstallLog, PathIsTheUsersTempFolderWithTagAndLocalTime) {
  std::tm time{};
  time.tm_year = 2026 - 1900;
  time.tm_mon = 11;
  time.tm_mday = 13;
  time.tm_hour = 21;
  time.tm_min = 37;
  time.tm_sec = 10;
  EXPECT_EQ(caldrix::InstallLogPath(L"C:\\Users\\u\\AppData\\Local", L"setup", time),
            L"C:\\Users\\u\\AppData\\Local\\Temp\\TamrelVPN-setup-261213-213710.txt");
  EXPECT_EQ(caldrix::InstallLogPath(L"D:\\", L"setup", time),
            L"D:\\Temp\\TamrelVPN-setup-261213-213710.txt");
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
  const std::wstring path = PrintedPath(out.substr(0, out.find('\n') + 1));
  EXPECT_EQ(caldrix::ParentFolder(path), kTempFolder);
  EXPECT_EQ(LogFiles().size(), 1u);
  EXPECT_NE(ReadMachineFile(path).find("kept"), std::string::npos);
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
  const std::wstring first = PrintedPath(out.substr(0, first_end));
  const std::wstring second = PrintedPath(out.substr(first_end, second_end - first_end));
  EXPECT_EQ(out.substr(second_end), "WriteLog\nWriteLog\n");
  EXPECT_EQ(FileNameOf(first).rfind(L"TamrelVPN-setup-", 0), 0u);
  EXPECT_EQ(FileNameOf(second).rfind(L"TamrelVPN-second-", 0), 0u);
  EXPECT_FALSE(MachineFileExists(second));
  ASSERT_EQ(LogFiles().size(), 1u);

  const std::string text = ReadMachineFile(first);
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
  const std::vector<std::wstring> files = LogFiles();
  EXPECT_EQ(files.size(), 5u);
  for (const std::wstring& f : files) EXPECT_LE(ReadMachineFile(f).size(), 1048576u + 110 * 1024u);
}

}  // namespace
}  // namespace caldrix_testing
