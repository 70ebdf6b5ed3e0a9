#include "game/json_document.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using game::Json;
using game::kMaxJsonDepth;
using game::ParseJsonDocument;

std::string Arrays(int depth) { return std::string(depth, '[') + std::string(depth, ']'); }

std::string Objects(int depth) {
  std::string text;
  for (int i = 0; i < depth; ++i) text += "{\"k\":";
  text += "1";
  for (int i = 0; i < depth; ++i) text += "}";
  return text;
}

TEST(JsonDocumentTest, NestingPastTheLimitIsRefusedBeforeAnythingCopiesIt) {
  struct Case {
    const char* what;
    std::string text;
    bool read;
  } cases[] = {
      {"arrays at the limit", Arrays(kMaxJsonDepth), true},
      {"objects at the limit", Objects(kMaxJsonDepth), true},
      {"arrays one past", Arrays(kMaxJsonDepth + 1), false},
      {"objects one past", Objects(kMaxJsonDepth + 1), false},
      // About 100 KB: a copy of the value would recurse once per level.
      {"48,000 levels", Arrays(48000), false},
      {"deep member before others",
       "{\"DisplayName\":\"x\",\"Deep\":" + Arrays(48000) + ",\"InstallLocation\":\"y\"}", false},
      {"brackets inside strings do not nest", "[\"" + std::string(1000, '[') + "\"]", true},
      {"unclosed past the limit", std::string(kMaxJsonDepth + 1, '['), false},
  };
  for (const Case& c : cases) {
    if (c.read) {
      EXPECT_NO_THROW(ParseJsonDocument(c.text)) << c.what;
      continue;
    }
    try {
      (void)ParseJsonDocument(c.text);
      ADD_FAILURE() << c.what << ": read";
    } catch (const Json::parse_error& e) {
      EXPECT_NE(std::string(e.what()).find("nested deeper than 64"), std::string::npos)
          << c.what << ": " << e.what();
    }
  }
}

TEST(JsonDocumentTest, ReadsAsTheLibrarysParserDoes) {
  const char* const texts[] = {
      R"({"b":1,"a":[true,false,null,"s\u00dc\n",-1,18446744073709551615,1.5e3,{}],"c":{"z":[],"y":{}}})",
      R"({"k":1,"j":2,"k":3})",  // a repeated key keeps its first place, takes the last value
      R"({"k":{"x":1},"k":{"y":2},"m":0})",
      R"([1,[2,[3]],{"a":{"b":{"c":"d"}}}])",
      R"("text")",
      "  42 ",
      "null",
  };
  for (const char* text : texts) {
    const Json expected = Json::parse(text);
    const Json read = ParseJsonDocument(text);
    EXPECT_EQ(read, expected) << text;
    EXPECT_EQ(read.dump(), expected.dump()) << text;  // member order included
  }
}

TEST(JsonDocumentTest, TextThatIsNotJsonFailsWithTheLibrarysMessage) {
  const char* const texts[] = {
      "", "{", "[1,]", R"({"a":1} // note)", R"({"a":1} x)", "/* c */ 1", "\"\x01\"", "{\"a\" 1}",
  };
  for (const char* text : texts) {
    std::string expected;
    try {
      [[maybe_unused]] const Json parsed = Json::parse(text, nullptr, true, false);
    } catch (const Json::parse_error& e) {
      expected = e.what();
    }
    ASSERT_FALSE(expected.empty()) << text;
    try {
      (void)ParseJsonDocument(text);
      ADD_FAILURE() << text;
    } catch (const Json::parse_error& e) {
      EXPECT_EQ(std::string(e.what()), expected);
    }
  }
}

TEST(JsonDocumentTest, WideObjectsKeepEveryMemberInOrder) {
  std::string text = "{";
  for (int i = 0; i < 50000; ++i)
    text += (i ? ",\"m" : "\"m") + std::to_string(i) + "\":" + std::to_string(i);
  text += ",\"m7\":\"again\"}";
  const Json read = ParseJsonDocument(text);
  ASSERT_EQ(read.size(), 50000u);
  int i = 0;
  for (const auto& [key, value] : read.items()) {
    EXPECT_EQ(key, "m" + std::to_string(i));
    if (key != "m7") {
      EXPECT_EQ(value, i);
    }
    ++i;
  }
  EXPECT_EQ(read["m7"], "again");
}

}  // namespace
