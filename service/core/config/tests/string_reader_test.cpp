#include <filesystem>
#include <ostream>
#include <string>

#include <gtest/gtest.h>
#include <unistd.h>

#include "config/config_file.h"
#include "config_fixture.h"
#include "console_capture.h"

namespace common::config {
namespace {

using testing::ConfigFileTest;
using testing::ConsoleCapture;
using testing::FileKind;

struct StringCase {
  const char* name;
  FileKind kind;
  std::string text;
  const char* key;
  int result;
  const char* value;  // the out parameter afterwards; failures leave "untouched" in place
};

const StringCase kStringCases[] = {
    {"Env", FileKind::kText, R"({"env": "onlineRelease", "v": "2.3.1"})", "env", 0,
     "onlineRelease"},
    {"Release", FileKind::kText, R"({"env": "onlineRelease", "v": "2.3.1"})", "v", 0, "2.3.1"},
    {"EmptyString", FileKind::kText, R"({"v": ""})", "v", 0, ""},
    {"NonAscii", FileKind::kText,
     "{\"env\": \"pr\xC3\xBC"
     "fung\"}",
     "env", 0,
     "pr\xC3\xBC"
     "fung"},
    {"Missing", FileKind::kMissing, "", "env", 2, "untouched"},
    {"FolderInPlaceOfFile", FileKind::kFolder, "", "env", 2, "untouched"},
    {"NotJson", FileKind::kText, "env=dev", "env", -1, "untouched"},
    {"TrailingComma", FileKind::kText, R"({"env": "dev",})", "env", -1, "untouched"},
    {"Comment", FileKind::kText, "{\"env\": \"dev\" /* stage */}", "env", -1, "untouched"},
    {"RootNotObject", FileKind::kText, R"(["env"])", "env", 87, "untouched"},
    {"KeyMissing", FileKind::kText, R"({"v": "1"})", "env", 87, "untouched"},
    {"KeyCaseDiffers", FileKind::kText, R"({"Env": "dev", "ENV": "dev"})", "env", 87, "untouched"},
    {"Number", FileKind::kText, R"({"env": 5})", "env", -1, "untouched"},
    {"Null", FileKind::kText, R"({"env": null})", "env", -1, "untouched"},
    {"Object", FileKind::kText, R"({"env": {"name": "dev"}})", "env", -1, "untouched"},
};

void PrintTo(const StringCase& c, std::ostream* os) { *os << c.name; }

class StringReaderTest : public ConfigFileTest, public ::testing::WithParamInterface<StringCase> {};

TEST_P(StringReaderTest, ReadsStringOrReportsWhyNot) {
  const StringCase& c = GetParam();
  const std::wstring path = Place(c.kind, c.text);
  std::string value = "untouched";
  ConsoleCapture console;

  EXPECT_EQ(ReadConfigString(path, c.key, value), c.result);
  EXPECT_EQ(value, c.value);
  EXPECT_EQ(console.narrow(), "");
  EXPECT_EQ(console.wide(), L"");
}

INSTANTIATE_TEST_SUITE_P(Files, StringReaderTest, ::testing::ValuesIn(kStringCases),
                         [](const auto& info) { return std::string(info.param.name); });

using UnreadableFileTest = ConfigFileTest;

TEST_F(UnreadableFileTest, CannotBeOpenedByAnyReader) {
  if (::geteuid() == 0) GTEST_SKIP() << "root reads files whatever their mode";
  const std::wstring path =
      Place(FileKind::kText, R"({"env": "dev", "VpnService": {"port": 50200}})");
  // A mode no Win32 call here sets: the host file behind the machine's.
  std::filesystem::permissions(winsim::testing::HostPathOf(path), std::filesystem::perms::none);
  ConsoleCapture console;
  int port = 0;
  std::string value;
  EXPECT_EQ(ReadServicePort(path, &port), 1);
  EXPECT_EQ(ReadUiChannelPort(path, &port), 1);
  EXPECT_EQ(ReadConfigString(path, "env", value), 2);
}

}  // namespace
}  // namespace common::config
