// The request's outer wrapper and the handler's questions: channel type, session id and the
// WireGuard configuration text.
#include <string>

#include <gtest/gtest.h>

#include "log_capture.h"
#include "request.h"
#include "session_config/vpn_config_parser.h"

namespace {

using vpn::VpnConfigParser;
using vpn::testing::LogCapture;
using vpn::testing::Request;

// One outer request text and the answer ParseVpnConfigStringContent must give for it.
struct OuterCase {
  const char* name;
  std::string text;
  int result;
};

// Only a JSON object with a string "config" member is accepted, and its other members are ignored.
// Trailing text, comments, empty text, non-objects and a non-string config all give 87 with one
// error-level line.
TEST(ParseVpnConfigStringContent, AcceptsOnlyAnObjectWithAConfigString) {
  const OuterCase cases[] = {
      {"config string", R"({"config":"{\"session_id\":\"s\"}"})", 0},
      {"other members ignored", R"({"v":1,"config":"{\"session_id\":\"s\"}","x":[]})", 0},
      {"not JSON", R"({"config":)", 87},
      {"empty text", "", 87},
      {"trailing text", R"({"config":"{}"} x)", 87},
      {"comment", R"({"config":"{}" /* c */})", 87},
      {"array", R"(["config"])", 87},
      {"no config", R"({"conf":"{}"})", 87},
      {"config is an object", R"({"config":{"session_id":"s"}})", 87},
      {"config is a number", R"({"config":4})", 87},
      {"config is null", R"({"config":null})", 87},
  };
  for (const OuterCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh capture for each case, so the count covers only that case.
    LogCapture log;
    VpnConfigParser parser;
    EXPECT_EQ(parser.ParseVpnConfigStringContent(c.text), c.result);
    if (c.result == 0) {
      EXPECT_TRUE(log.messages.empty());
    } else {
      ASSERT_EQ(log.messages.size(), 1u);
      EXPECT_EQ(log.messages[0].rfind("JSON parse error: ", 0), 0u) << log.messages[0];
      EXPECT_EQ(log.severities[0], plog::error);
    }
  }
}

// The message carries the library's error id and the byte offset of the failure, here the x at
// byte 12, and not the text itself.
TEST(ParseVpnConfigStringContent, LogsTheErrorKindAndPosition) {
  LogCapture log;
  VpnConfigParser parser;
  EXPECT_EQ(parser.ParseVpnConfigStringContent(R"({"config": x})"), 87);
  ASSERT_EQ(log.messages.size(), 1u);
  EXPECT_EQ(log.messages[0], "JSON parse error: parse_error.101 at byte 12");

  log.messages.clear();
  // An object where a string should be is a type error, reported without a position.
  EXPECT_EQ(parser.ParseVpnConfigStringContent(R"({"config":{}})"), 87);
  ASSERT_EQ(log.messages.size(), 1u);
  EXPECT_EQ(log.messages[0], "JSON parse error: type_error.302");
}

// A failed parse clears the stored config, so the earlier session id can no longer be read.
TEST(ParseVpnConfigStringContent, FailureForgetsTheEarlierRequest) {
  VpnConfigParser parser;
  ASSERT_EQ(parser.ParseVpnConfigStringContent(Request(R"({"session_id":"first"})")), 0);
  EXPECT_EQ(parser.ParseVpnConfigStringContent("{"), 87);
  std::string id = "untouched";
  EXPECT_EQ(parser.GetVpnConfigSessionID(id), 87);
}

// One inner text, the answer for "channel_type" and the value stored on success.
struct SectionCase {
  const char* inner;
  int result;
  int value;
};

// An answer of 0 stores the converted value: 4.9 gives 4, true gives 1, and 4294967300 gives its
// low 32 bits, 4. An answer of 87 means the inner text is not an object or lacks the exact,
// case-sensitive key. An answer of -1 means the text does not parse or the value cannot become an
// int.
TEST(ParseSectionValue, ReadsChannelTypeWithTheIntegerRules) {
  const SectionCase cases[] = {
      {R"({"channel_type":4})", 0, 4},
      {R"({"channel_type":1,"session_id":"s"})", 0, 1},
      {R"({"channel_type":4.9})", 0, 4},
      {R"({"channel_type":true})", 0, 1},
      {R"({"channel_type":4294967300})", 0, 4},
      {R"({"channel_type":"4"})", -1, 0},
      {R"({"channel_type":null})", -1, 0},
      {R"({"channel_type":[4]})", -1, 0},
      {R"({"channel_type":1e10})", -1, 0},
      {R"({"channel":4})", 87, 0},
      {R"({"Channel_Type":4})", 87, 0},
      {R"([4])", 87, 0},
      {R"("channel_type")", 87, 0},
      {R"({"channel_type":4)", -1, 0},
      {"", -1, 0},
  };
  for (const SectionCase& c : cases) {
    SCOPED_TRACE(c.inner);
    LogCapture log;
    VpnConfigParser parser;
    ASSERT_EQ(parser.ParseVpnConfigStringContent(Request(c.inner)), 0);
    // -77 shows that every non-zero answer leaves `value` untouched.
    int value = -77;
    EXPECT_EQ(parser.ParseSectionValue("channel_type", value), c.result);
    EXPECT_EQ(value, c.result == 0 ? c.value : -77);
    // Only a parse or conversion failure is logged.
    EXPECT_EQ(log.messages.size(), c.result == -1 ? 1u : 0u);
    for (const std::string& message : log.messages) {
      EXPECT_EQ(message.rfind("JSON parse error: ", 0), 0u) << message;
    }
  }
}

// One inner text with the expected answer, the expected output and whether one line is logged.
struct TextCase {
  const char* inner;
  int result;
  const char* out;  // expected `out`; nullptr: left as it was
  bool logged;
};

// Each case's request parsed, then `query` asked with `out` holding "previous".
template <std::size_t N>
void ExpectTextQuery(const TextCase (&cases)[N],
                     int (VpnConfigParser::*query)(std::string&) const) {
  for (const TextCase& c : cases) {
    SCOPED_TRACE(c.inner);
    LogCapture log;
    VpnConfigParser parser;
    ASSERT_EQ(parser.ParseVpnConfigStringContent(Request(c.inner)), 0);
    // "previous" shows whether the query wrote the output.
    std::string out = "previous";
    EXPECT_EQ((parser.*query)(out), c.result);
    EXPECT_EQ(out, c.out ? c.out : "previous");
    ASSERT_EQ(log.messages.size(), c.logged ? 1u : 0u);
    if (c.logged) {
      // Failures inside these queries are logged with "exception: ", not the prefix used by the
      // outer parse.
      EXPECT_EQ(log.messages[0].rfind("exception: ", 0), 0u) << log.messages[0];
    }
  }
}

// The member must be a string, which is returned byte for byte. A missing member or a non-object
// gives 87 silently, while a wrong type or unparsable text gives 87 with a log line.
TEST(GetVpnConfigSessionID, ReadsTheSessionIdString) {
  const TextCase cases[] = {
      {R"({"session_id":"9f1c-77"})", 0, "9f1c-77", false},
      {R"({"session_id":""})", 0, "", false},
      {R"({"session_id":"ü-1"})", 0, "ü-1", false},
      {R"({"session":"x"})", 87, nullptr, false},
      {R"(["session_id"])", 87, nullptr, false},
      {R"({"session_id":17})", 87, nullptr, true},
      {R"({"session_id":null})", 87, nullptr, true},
      {R"({"session_id":"x")", 87, nullptr, true},
  };
  ExpectTextQuery(cases, &VpnConfigParser::GetVpnConfigSessionID);
}

// The template is returned as stored, including CRLF and mixed line ends, without any of the
// checks the leaf values get.
TEST(BuildWireguardStartConfig, PassesTheTemplateOnUnchanged) {
  const std::string wg_template =
      "[Interface]\r\nPrivateKey = aGVsbG8=\r\nAddress = 10.0.0.2/32\n\n[Peer]\nAllowedIPs = "
      "0.0.0.0/0, ::/0\n";
  const nlohmann::json inner = {{"template", wg_template}, {"session_id", "s"}};
  VpnConfigParser parser;
  ASSERT_EQ(parser.ParseVpnConfigStringContent(Request(inner.dump())), 0);
  std::string out;
  EXPECT_EQ(parser.BuildWireguardStartConfig(out), 0);
  EXPECT_EQ(out, wg_template);
}

// A missing template or a non-object inner text empties `out`; a wrong type or unparsable text
// leaves `out` as it was and logs.
TEST(BuildWireguardStartConfig, FailuresAnswer87) {
  const TextCase cases[] = {
      {R"({"session_id":"s"})", 87, "", false},  // absent: emptied
      {R"(["template"])", 87, "", false},        // not an object: emptied
      {R"({"template":5})", 87, nullptr, true}, {R"({"template":["a"]})", 87, nullptr, true},
      {R"({"template":"x)", 87, nullptr, true},
  };
  ExpectTextQuery(cases, &VpnConfigParser::BuildWireguardStartConfig);
}

// With no request parsed, the stored text is empty and fails to parse. The section read answers
// -1, the other queries answer 87, and none of them writes `out`.
TEST(VpnConfigParser, QueriesBeforeAnyRequestFail) {
  LogCapture log;
  VpnConfigParser parser;
  int value = 3;
  std::string out = "previous";
  EXPECT_EQ(parser.ParseSectionValue("channel_type", value), -1);
  EXPECT_EQ(value, 3);
  EXPECT_EQ(parser.GetVpnConfigSessionID(out), 87);
  EXPECT_EQ(parser.BuildWireguardStartConfig(out), 87);
  EXPECT_EQ(parser.BuildLeafStartConfig(out), 87);
  EXPECT_EQ(out, "previous");
}

}  // namespace
