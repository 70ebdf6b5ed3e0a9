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

// A character past U+FFFF is written as a pair of escapes and reaches the plugin as one 4-byte
// UTF-8 sequence; half of a pair is no character and is refused with where it stands.
TEST(ValueText, JoinsSurrogatePairsAndRefusesLoneHalves) {
  const struct {
    const char* text;
    const char* parsed;  // nullptr: refused
    const char* error;
  } cases[] = {
      {R"("\ud83d\ude00")", "\xf0\x9f\x98\x80", ""},
      {R"("a\uD83D\uDE00b")",
       "a\xf0\x9f\x98\x80"
       "b",
       ""},
      {R"("\ud800\udc00\udbff\udfff")", "\xf0\x90\x80\x80\xf4\x8f\xbf\xbf", ""},
      {R"("\ud83d")", nullptr, R"(lone surrogate \ud83d at column 2 of the value)"},
      {R"("\ud83dx")", nullptr, R"(lone surrogate \ud83d at column 2 of the value)"},
      {R"("x\ude00")", nullptr, R"(lone surrogate \ude00 at column 3 of the value)"},
      {R"("\ud83d\u0041")", nullptr, R"(lone surrogate \ud83d at column 2 of the value)"},
      {R"("\ud83d\ud83d\ude00")", nullptr, R"(lone surrogate \ud83d at column 2 of the value)"},
      {R"("\ud83d\n")", nullptr, R"(lone surrogate \ud83d at column 2 of the value)"},
      {R"(["ok", {"k": "\uDE00"}])", nullptr, R"(lone surrogate \uDE00 at column 15 of the value)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    std::string error = "unset";
    std::optional<EncodableValue> parsed = ParseValue(c.text, &error);
    if (c.parsed != nullptr) {
      ASSERT_TRUE(parsed.has_value()) << error;
      ASSERT_TRUE(std::holds_alternative<std::string>(*parsed));
      EXPECT_EQ(std::get<std::string>(*parsed), c.parsed);
    } else {
      EXPECT_FALSE(parsed.has_value());
    }
    EXPECT_EQ(error, c.error);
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
