#include <ostream>
#include <string>
#include <tuple>

#include <gtest/gtest.h>

#include "config/config_file.h"
#include "config_fixture.h"
#include "console_capture.h"

namespace common::config {
namespace {

using testing::ConfigFileTest;
using testing::ConsoleCapture;
using testing::FileKind;

constexpr int kUntouched = -7;

struct PortCase {
  const char* name;
  FileKind kind;
  // "$" stands for the reader's section name, so one row serves both readers.
  std::string text;
  int result;
  int port;             // kUntouched: *port must be left alone
  const char* printed;  // expected on std::cout ("" = nothing)
};

std::string WithSection(std::string text, const std::string& section) {
  for (std::size_t at = text.find('$'); at != std::string::npos; at = text.find('$', at)) {
    text.replace(at, 1, section);
    at += section.size();
  }
  return text;
}

const PortCase kPortCases[] = {
    {"Valid", FileKind::kText, R"({"$": {"port": 50200}})", 0, 50200, ""},
    {"ValidAmongOtherKeys", FileKind::kText,
     R"({"env": "dev", "v": "1.0", "$": {"port": 50300, "extra": true}})", 0, 50300, ""},
    {"LowestPort", FileKind::kText, R"({"$": {"port": 1}})", 0, 1, ""},
    {"HighestPort", FileKind::kText, R"({"$": {"port": 65535}})", 0, 65535, ""},
    {"FloatTruncated", FileKind::kText, R"({"$": {"port": 50200.9}})", 0, 50200, ""},
    {"FloatJustBelowLimitTruncated", FileKind::kText, R"({"$": {"port": 65535.99}})", 0, 65535, ""},
    {"TrueIsOne", FileKind::kText, R"({"$": {"port": true}})", 0, 1, ""},
    {"Utf8ByteOrderMark", FileKind::kText, "\xEF\xBB\xBF{\"$\": {\"port\": 50201}}", 0, 50201, ""},
    {"Missing", FileKind::kMissing, "", 1, kUntouched, ""},
    {"FolderInPlaceOfFile", FileKind::kFolder, "", 1, kUntouched, ""},
    {"Empty", FileKind::kText, "", 87, kUntouched, "parse_error"},
    {"NotJson", FileKind::kText, "port = 50200", 87, kUntouched, "syntax error"},
    {"TrailingComma", FileKind::kText, R"({"$": {"port": 50200},})", 87, kUntouched,
     "syntax error"},
    {"Comment", FileKind::kText, "// ports\n{\"$\": {\"port\": 50200}}", 87, kUntouched,
     "syntax error"},
    {"TextAfterValue", FileKind::kText, R"({"$": {"port": 50200}} x)", 87, kUntouched,
     "syntax error"},
    {"RootNotObject", FileKind::kText, R"([{"$": {"port": 50200}}])", 87, kUntouched, ""},
    {"SectionMissing", FileKind::kText, R"({"Other": {"port": 50200}})", 87, kUntouched, ""},
    {"SectionNotObject", FileKind::kText, R"({"$": 50200})", 87, kUntouched, ""},
    {"PortMissing", FileKind::kText, R"({"$": {"Port": 50200}})", 87, kUntouched, ""},
    {"SectionCaseDiffers", FileKind::kText, R"({"vpnservice": {"port": 50200},
       "tunvelplugin": {"port": 50200}})",
     87, kUntouched, ""},
    {"PortAsString", FileKind::kText, R"({"$": {"port": "50200"}})", 87, kUntouched,
     "type must be number, but is string"},
    {"PortNull", FileKind::kText, R"({"$": {"port": null}})", 87, kUntouched,
     "type must be number, but is null"},
    {"PortObject", FileKind::kText, R"({"$": {"port": {"n": 1}}})", 87, kUntouched,
     "type must be number, but is object"},
    {"Zero", FileKind::kText, R"({"$": {"port": 0}})", 87, kUntouched, ""},
    {"FalseIsZero", FileKind::kText, R"({"$": {"port": false}})", 87, kUntouched, ""},
    {"FloatBelowOne", FileKind::kText, R"({"$": {"port": 0.9}})", 87, kUntouched, ""},
    {"AboveRange", FileKind::kText, R"({"$": {"port": 65536}})", 87, kUntouched, ""},
    {"FloatAboveRange", FileKind::kText, R"({"$": {"port": 65536.0}})", 87, kUntouched, ""},
    {"Negative", FileKind::kText, R"({"$": {"port": -50200}})", 87, kUntouched, ""},
    {"NegativeFloat", FileKind::kText, R"({"$": {"port": -1.5}})", 87, kUntouched, ""},
    // Cut to 32 bits this would read as port 1.
    {"WrapsTo32BitPort", FileKind::kText, R"({"$": {"port": 4294967297}})", 87, kUntouched, ""},
    {"HugeUnsigned", FileKind::kText, R"({"$": {"port": 18446744073709551615}})", 87, kUntouched,
     ""},
    {"HugeFloat", FileKind::kText, R"({"$": {"port": 1e300}})", 87, kUntouched, ""},
    {"BeyondDouble", FileKind::kText, R"({"$": {"port": 1e400}})", 87, kUntouched,
     "number overflow"},
    {"HugeNegativeFloat", FileKind::kText, R"({"$": {"port": -1e300}})", 87, kUntouched, ""},
};

struct Reader {
  const char* name;
  const char* section;
  int (*read)(const std::wstring&, int*);
  bool prints_path;
};

const Reader kReaders[] = {
    {"ReadServicePort", "VpnService", &ReadServicePort, true},
    {"ReadUiChannelPort", "TunvelPlugin", &ReadUiChannelPort, false},
};

// Short names in test listings instead of byte dumps.
void PrintTo(const PortCase& c, std::ostream* os) { *os << c.name; }
void PrintTo(const Reader& r, std::ostream* os) { *os << r.name; }

class PortReaderTest : public ConfigFileTest,
                       public ::testing::WithParamInterface<std::tuple<Reader, PortCase>> {};

TEST_P(PortReaderTest, ReadsPortOrReportsWhyNot) {
  const auto& [reader, c] = GetParam();
  const std::wstring path = Place(c.kind, WithSection(c.text, reader.section));
  int port = kUntouched;
  ConsoleCapture console;

  EXPECT_EQ(reader.read(path, &port), c.result);
  EXPECT_EQ(port, c.port);
  if (*c.printed == '\0') {
    EXPECT_EQ(console.narrow(), "");
  } else {
    EXPECT_NE(console.narrow().find(c.printed), std::string::npos) << console.narrow();
    EXPECT_EQ(console.narrow().back(), '\n');
  }
  EXPECT_EQ(console.wide(), reader.prints_path ? path + L"\n" : L"");
}

INSTANTIATE_TEST_SUITE_P(Files, PortReaderTest,
                         ::testing::Combine(::testing::ValuesIn(kReaders),
                                            ::testing::ValuesIn(kPortCases)),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).name) + "_" +
                                  std::get<1>(info.param).name;
                         });

using PortReaderSectionTest = ConfigFileTest;

TEST_F(PortReaderSectionTest, EachReaderReadsItsOwnSection) {
  const std::wstring path =
      Place(FileKind::kText, R"({"VpnService": {"port": 50200}, "TunvelPlugin": {"port": 50210}})");
  ConsoleCapture console;
  int service = 0;
  int ui = 0;
  EXPECT_EQ(ReadServicePort(path, &service), 0);
  EXPECT_EQ(ReadUiChannelPort(path, &ui), 0);
  EXPECT_EQ(service, 50200);
  EXPECT_EQ(ui, 50210);
}

TEST_F(PortReaderSectionTest, SeesAnEditWithoutCaching) {
  const std::wstring path = Place(FileKind::kText, R"({"VpnService": {"port": 50200}})");
  ConsoleCapture console;
  int port = 0;
  ASSERT_EQ(ReadServicePort(path, &port), 0);
  Place(FileKind::kText, R"({"VpnService": {"port": 50201}})");
  ASSERT_EQ(ReadServicePort(path, &port), 0);
  EXPECT_EQ(port, 50201);
}

TEST_F(PortReaderSectionTest, NullPortPointerIsRejected) {
  const std::wstring path = Place(FileKind::kText, R"({"TunvelPlugin": {"port": 50210}})");
  EXPECT_EQ(ReadUiChannelPort(path, nullptr), 87);
}

}  // namespace
}  // namespace common::config
