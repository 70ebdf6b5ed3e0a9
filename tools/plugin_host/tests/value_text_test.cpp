// The host's text form of values: what scripts write and what the host prints.
#include <gtest/gtest.h>

#include "value_text.h"

namespace {
using flutter::EncodableList;
using flutter::EncodableMap;
using flutter::EncodableValue;
using plugin_host::FormatValue;
using plugin_host::ParseValue;

TEST(ValueText, ParsesEachKindAndPrintsItBack) {
  const struct {
    const char* text;
    EncodableValue value;
    const char* printed;
  } cases[] = {
      {"null", EncodableValue(), "null"},
      {" true ", EncodableValue(true), "true"},
      {"false", EncodableValue(false), "false"},
      {"-12", EncodableValue(int32_t{-12}), "-12"},
      {"12L", EncodableValue(int64_t{12}), "12L"},
      {"4294967296", EncodableValue(int64_t{4294967296}), "4294967296L"},
      {"1.5", EncodableValue(1.5), "1.5"},
      {"2e3", EncodableValue(2000.0), "2000.0"},
      {R"("a \"q\" \\ \n \u00e9")", EncodableValue("a \"q\" \\ \n \xc3\xa9"),
       R"("a \"q\" \\ \n )"
       "\xc3\xa9\""},
      {R"('{"config":"{}"}')", EncodableValue(R"({"config":"{}"})"), R"("{\"config\":\"{}\"}")"},
      {"[1, \"x\", [null]]",
       EncodableValue(EncodableList{EncodableValue(1), EncodableValue("x"),
                                    EncodableValue(EncodableList{EncodableValue()})}),
       "[1, \"x\", [null]]"},
      {"{\"iconPath\": \"ico_connected\", 2: true}",
       EncodableValue(EncodableMap{{EncodableValue("iconPath"), EncodableValue("ico_connected")},
                                   {EncodableValue(2), EncodableValue(true)}}),
       "{2: true, \"iconPath\": \"ico_connected\"}"},
      {"uint8[1, 255]", EncodableValue(std::vector<uint8_t>{1, 255}), "uint8[1, 255]"},
      {"int64[-1]", EncodableValue(std::vector<int64_t>{-1}), "int64[-1]"},
      {"float64[0.5, 2]", EncodableValue(std::vector<double>{0.5, 2}), "float64[0.5, 2.0]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    std::optional<EncodableValue> parsed = ParseValue(c.text);
    ASSERT_TRUE(parsed.has_value());
    EXPECT_EQ(*parsed, c.value);
    EXPECT_EQ(FormatValue(*parsed), c.printed);
  }
}

TEST(ValueText, RejectsTextThatIsNotOneValue) {
  for (const char* text : {"", "nul", "1 2", "[1,", "{\"a\" 1}", "\"open", "'open", "uint8[256]",
                           "int32[1.5]", "\"\\x\"", "--1", "[1]]"}) {
    EXPECT_FALSE(ParseValue(text).has_value()) << text;
  }
  std::string deep(200, '[');
  EXPECT_FALSE(ParseValue(deep + std::string(200, ']')).has_value());
}

}  // namespace
