// The two event texts: exact layout, length limits and the escaping of ids.
#include <gtest/gtest.h>

#include <string>

#include "event_text.h"

namespace vpn {
namespace {

// The id goes in bare only when IsJsonNumber accepts it, so "12" and "-3" become numbers. The ping
// is written as its plain decimal value, negative ones included.
TEST(PingEventText, NumericIdIsWrittenWithoutQuotes) {
  EXPECT_EQ(PingResultEventText("12", 35),
            "{\"event\": \"ping_result\", \"data\": {\"id\": 12,\"ping\":35}}");
  EXPECT_EQ(PingResultEventText("7", 65535),
            "{\"event\": \"ping_result\", \"data\": {\"id\": 7,\"ping\":65535}}");
  EXPECT_EQ(PingResultEventText("-3", -1),
            "{\"event\": \"ping_result\", \"data\": {\"id\": -3,\"ping\":-1}}");
}

// Any id that is not a JSON number token is escaped with JsonStringContent and put between quotes.
// An id full of quotes and braces therefore stays a single string value and adds no keys. "012"
// and "true" end up as strings too.
TEST(PingEventText, AnyOtherIdBecomesAJsonString) {
  const struct {
    const char* id;
    const char* written;
  } cases[] = {
      {"hk-02", "\"hk-02\""},
      {"", "\"\""},
      {"1}, \"event\": \"x", "\"1}, \\\"event\\\": \\\"x\""},
      {"012", "\"012\""},  // a leading zero is no JSON number
      {"true", "\"true\""},
      {"a\\b\n", "\"a\\\\b\\n\""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(PingResultEventText(c.id, 1), std::string("{\"event\": \"ping_result\", \"data\": "
                                                        "{\"id\": ") +
                                                c.written + ",\"ping\":1}}")
        << c.id;
  }
}

// The result is empty when the whole text would pass kPingEventMaxLength. Worked case: the fixed
// part leaves 77 characters and ping 35 takes 2, so a 75-digit id fills the text exactly and a
// 76-digit id is refused.
TEST(PingEventText, FixedPartLeaves77CharactersForIdAndPing) {
  EXPECT_TRUE(PingResultEventText(std::string(75, '1'), 35));   // 75 + 2 = 77
  EXPECT_FALSE(PingResultEventText(std::string(76, '1'), 35));  // 78: one too many
  // ASSERT rather than EXPECT, since the next line dereferences the result.
  ASSERT_TRUE(PingResultEventText(std::string(75, '1'), 35));
  EXPECT_EQ(PingResultEventText(std::string(75, '1'), 35)->size(), kPingEventMaxLength);
}

// Unlike the ping id, the session id is always written as a quoted string, even when it looks like
// a number; an empty id gives "".
TEST(DisconnectEventText, SessionIdBetweenQuotes) {
  EXPECT_EQ(VpnDisconnectEventText("session-9"),
            "{\"event\": \"status_update\", \"data\": {\"status\": \"DISCONNECTED\", "
            "\"sessionId\":\"session-9\"}}");
  EXPECT_EQ(VpnDisconnectEventText(""),
            "{\"event\": \"status_update\", \"data\": {\"status\": \"DISCONNECTED\", "
            "\"sessionId\":\"\"}}");
}

// The limit is counted on the escaped text. Each quote escapes to two bytes, so 473 quotes make
// 946 bytes, one over the 945 that a session id may take.
TEST(DisconnectEventText, FixedPartLeaves945BytesForTheSessionId) {
  ASSERT_TRUE(VpnDisconnectEventText(std::string(945, 's')));
  EXPECT_EQ(VpnDisconnectEventText(std::string(945, 's'))->size(), kDisconnectEventMaxLength);
  EXPECT_FALSE(VpnDisconnectEventText(std::string(946, 's')));
  // The limit holds for the escaped text: 473 quotes take 946 bytes.
  EXPECT_FALSE(VpnDisconnectEventText(std::string(473, '"')));
}

TEST(JsonStringContent, EscapesWhatWouldBreakTheText) {
  const struct {
    std::string in;
    std::string out;
  } cases[] = {
      {"plain-id_42", "plain-id_42"},
      {"\"}, \"x\": 1", "\\\"}, \\\"x\\\": 1"},
      {"back\\slash", "back\\\\slash"},
      {"\r\n\t", "\\r\\n\\t"},
      {std::string("\x01\x1f\x7f", 3), "\\u0001\\u001f\\u007f"},
      {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80"},
      {"bad\xFF", "bad\\ufffd"},
      {"\xC3", "\\ufffd"},                        // cut sequence
      {"\xC0\xAF", "\\ufffd\\ufffd"},             // overlong form
      {"\xED\xA0\x80", "\\ufffd\\ufffd\\ufffd"},  // surrogate
  };
  for (const auto& c : cases) EXPECT_EQ(JsonStringContent(c.in), c.out) << c.in;
}

// The JSON number grammar: a leading minus only, no leading zeros, digits on both sides of the
// point, digits after the exponent, no plus sign, no blanks, no hex and no NaN.
TEST(JsonNumber, RecognisesOnlyNumberTokens) {
  for (const char* yes : {"0", "12", "-3", "1.5", "2e3", "-0.5E-2"}) EXPECT_TRUE(IsJsonNumber(yes));
  for (const char* no : {"", "-", "01", "1.", ".5", "1e", "+1", "1 ", "0x1", "NaN", "1,2"})
    EXPECT_FALSE(IsJsonNumber(no)) << no;
}

}  // namespace
}  // namespace vpn
