// The leaf configuration text built from a session configuration: the whole text byte for byte,
// the routing modes, the shapes the lists and the port may take, the 8191-byte limit, the
// values refused because they would change the engine's line-based configuration, and the log
// staying free of secrets.
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "log_capture.h"
#include "request.h"
#include "session_config/leaf_config_text.h"
#include "session_config/trojan_server_name.h"
#include "session_config/vpn_config_parser.h"

namespace {

using nlohmann::json;
using vpn::VpnConfigParser;
using vpn::testing::LogCapture;
using vpn::testing::Request;

// The expected texts append this generated name, so they match whatever name the header was
// generated with.
const std::string kSni = vpn::TrojanServerName;

// Builds from the inner text; `out` starts as "previous" so an untouched result shows.
struct Built {
  // The value BuildLeafStartConfig returned.
  int result;
  // The output string, which starts as "previous" so a failure that leaves it untouched shows.
  std::string text;
};

// Wraps `inner` in an outer request, which must parse with 0, and then builds; the -100 is
// overwritten by every build.
Built Build(const std::string& inner) {
  VpnConfigParser parser;
  EXPECT_EQ(parser.ParseVpnConfigStringContent(Request(inner)), 0);
  Built built{-100, "previous"};
  built.result = parser.BuildLeafStartConfig(built.text);
  return built;
}

// The text after the "[Rule]" line.
std::string Rules(const std::string& text) {
  const std::string marker = "[Rule]\n";
  const auto at = text.find(marker);
  // A missing marker gives a placeholder instead of an out-of-range position, so the comparison
  // fails with a readable value.
  return at == std::string::npos ? "<no rule section>" : text.substr(at + marker.size());
}

// The "Proxy = trojan" line without its line end.
std::string ProxyLine(const std::string& text) {
  const auto at = text.find("Proxy = trojan");
  if (at == std::string::npos) return "<no proxy line>";
  // When no line end follows, find gives npos and substr clamps the length, so the line then runs
  // to the end of the text.
  return text.substr(at, text.find('\n', at) - at);
}

// The [General] and [Proxy] lines are fixed. Each rule is written as "DOMAIN-SUFFIX, entry ,
// target", with a blank on both sides of the entry. The direct entries come first, then the
// urlList entries (Direct under "bypass"), and "FINAL, Proxy" comes last. The channel_type and
// session_id members leave no trace in the text.
TEST(BuildLeafStartConfig, GoldenTextForARealisticRequest) {
  const json inner = {
      {"channel_type", 4},
      {"session_id", "5d0c2f1e-8a4b"},
      {"host", "203.0.113.7"},
      {"trojan_vrs", {{"trojan_port", 443}, {"trojan_password", "q7Hn2-pL9x"}}},
      {"directUrlList", {"example.cn", "lan"}},
      {"routingMode", "bypass"},
      {"urlList", {"game.example.com", "cdn.example.net"}},
  };
  const std::string expected =
      "[General]\n"
      "dns-server = 8.8.8.8\n"
      "tun = auto\n"
      "logoutput = callback\n"
      "loglevel = debug\n"
      "\n"
      "[Proxy]\n"
      "Direct = direct\n"
      "Proxy = trojan, 203.0.113.7, 443, password=q7Hn2-pL9x, sni=" +
      kSni +
      "\n"
      "\n"
      "[Rule]\n"
      "DOMAIN-SUFFIX, example.cn , Direct\n"
      "DOMAIN-SUFFIX, lan , Direct\n"
      "\n"
      "DOMAIN-SUFFIX, game.example.com , Direct\n"
      "DOMAIN-SUFFIX, cdn.example.net , Direct\n"
      "\n"
      "\n"
      "FINAL, Proxy\n";
  LogCapture log;
  const Built built = Build(inner.dump());
  EXPECT_EQ(built.result, 0);
  EXPECT_EQ(built.text, expected);
  // A successful build logs nothing.
  EXPECT_TRUE(log.messages.empty());
}

TEST(BuildLeafStartConfig, EmptyRulesLeaveThreeEmptyLinesBeforeFinal) {
  const Built built = Build(R"({"host":"h","trojan_vrs":{"trojan_port":1,"trojan_password":"p"}})");
  EXPECT_EQ(built.result, 0);
  // With no lists, the direct block and the urlList block are both empty, so only their separating
  // line ends remain before the final rule.
  EXPECT_EQ(Rules(built.text), "\n\n\nFINAL, Proxy\n");
}

struct ModeCase {
  const char* name;
  const char* mode_member;  // the "routingMode" member as JSON text, or "" for none
  int result;
  const char* rules;  // the text after "[Rule]\n" when the result is 0
};

// An absent or empty mode ignores urlList and ends with "FINAL, Proxy". "bypass" sends the list to
// Direct, while "route" sends it to Proxy and ends with "FINAL, Direct". Any other value gives 87
// and leaves `out` untouched, including a different letter case, a trailing blank or a non-string.
TEST(BuildLeafStartConfig, RoutingModes) {
  const ModeCase cases[] = {
      {"absent", "", 0, "DOMAIN-SUFFIX, d.cn , Direct\n\n\n\nFINAL, Proxy\n"},
      {"empty", R"("routingMode":"",)", 0, "DOMAIN-SUFFIX, d.cn , Direct\n\n\n\nFINAL, Proxy\n"},
      {"bypass", R"("routingMode":"bypass",)", 0,
       "DOMAIN-SUFFIX, d.cn , Direct\n\nDOMAIN-SUFFIX, a.com , Direct\n"
       "DOMAIN-SUFFIX, b.com , Direct\n\n\nFINAL, Proxy\n"},
      {"route", R"("routingMode":"route",)", 0,
       "DOMAIN-SUFFIX, d.cn , Direct\n\nDOMAIN-SUFFIX, a.com , Proxy\n"
       "DOMAIN-SUFFIX, b.com , Proxy\n\n\nFINAL, Direct\n"},
      {"other case", R"("routingMode":"Bypass",)", 87, nullptr},
      {"blank added", R"("routingMode":"route ",)", 87, nullptr},
      {"unknown word", R"("routingMode":"global",)", 87, nullptr},
      {"null", R"("routingMode":null,)", 87, nullptr},
      {"number", R"("routingMode":1,)", 87, nullptr},
      {"array", R"("routingMode":["route"],)", 87, nullptr},
  };
  for (const ModeCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Each mode member carries its own trailing comma, so the empty one still splices into valid
    // JSON.
    const Built built = Build(std::string(R"({"host":"h",)") + c.mode_member +
                              R"("directUrlList":["d.cn"],"urlList":["a.com","b.com"]})");
    EXPECT_EQ(built.result, c.result);
    if (c.result == 0) {
      EXPECT_EQ(Rules(built.text), c.rules);
    } else {
      EXPECT_EQ(built.text, "previous");
    }
  }
}

// One request whose rule section or failure is checked; `rules` is null for a failing case.
struct ListCase {
  const char* name;
  const char* inner;
  int result;
  const char* rules;
};

// urlList may be an array, a single string, an object or null, and every element must be a string.
// An object gives its values in sorted key order, so "a" comes before "b". Without a mode, urlList
// is not read at all. directUrlList is read only as an array and other shapes are skipped. Its
// entries are copied unchanged, including spaces, non-ASCII and empty entries.
TEST(BuildLeafStartConfig, ListShapes) {
  const ListCase cases[] = {
      {"url list single string", R"({"routingMode":"route","urlList":"one.com"})", 0,
       "\nDOMAIN-SUFFIX, one.com , Proxy\n\n\nFINAL, Direct\n"},
      {"url list object gives values in key order",
       R"({"routingMode":"route","urlList":{"b":"y.com","a":"x.com"}})", 0,
       "\nDOMAIN-SUFFIX, x.com , Proxy\nDOMAIN-SUFFIX, y.com , Proxy\n\n\nFINAL, Direct\n"},
      {"url list null", R"({"routingMode":"route","urlList":null})", 0, "\n\n\nFINAL, Direct\n"},
      {"url list empty", R"({"routingMode":"bypass","urlList":[]})", 0, "\n\n\nFINAL, Proxy\n"},
      {"url list absent", R"({"routingMode":"bypass"})", 0, "\n\n\nFINAL, Proxy\n"},
      {"url list number", R"({"routingMode":"route","urlList":5})", 87, nullptr},
      {"url list holds a number", R"({"routingMode":"route","urlList":["a.com",5]})", 87, nullptr},
      {"url list holds null", R"({"routingMode":"route","urlList":[null]})", 87, nullptr},
      {"url list holds a list", R"({"routingMode":"route","urlList":[["a.com"]]})", 87, nullptr},
      {"url list ignored without a mode", R"({"urlList":[5, null]})", 0, "\n\n\nFINAL, Proxy\n"},
      {"direct list order kept", R"({"directUrlList":["z.cn","a.cn","m.cn"]})", 0,
       "DOMAIN-SUFFIX, z.cn , Direct\nDOMAIN-SUFFIX, a.cn , Direct\n"
       "DOMAIN-SUFFIX, m.cn , Direct\n\n\n\nFINAL, Proxy\n"},
      {"direct list single string skipped", R"({"directUrlList":"a.cn"})", 0,
       "\n\n\nFINAL, Proxy\n"},
      {"direct list object skipped", R"({"directUrlList":{"a":"a.cn"}})", 0,
       "\n\n\nFINAL, Proxy\n"},
      {"direct list null skipped", R"({"directUrlList":null})", 0, "\n\n\nFINAL, Proxy\n"},
      {"direct list holds a number", R"({"directUrlList":["a.cn",1]})", 87, nullptr},
      {"entries copied byte for byte", R"({"directUrlList":[" sp ace ","ü.de",""]})", 0,
       "DOMAIN-SUFFIX,  sp ace  , Direct\nDOMAIN-SUFFIX, ü.de , Direct\n"
       "DOMAIN-SUFFIX,  , Direct\n\n\n\nFINAL, Proxy\n"},
  };
  for (const ListCase& c : cases) {
    SCOPED_TRACE(c.name);
    const Built built = Build(c.inner);
    EXPECT_EQ(built.result, c.result);
    // A failing case compares the whole text with "previous"; a successful case compares only the
    // rule section.
    EXPECT_EQ(c.result == 0 ? Rules(built.text) : built.text, c.rules ? c.rules : "previous");
  }
}

// One request whose proxy line or failure is checked; `line` is null for a failing case.
struct ProxyCase {
  const char* name;
  const char* inner;
  int result;
  const char* line;  // the proxy line up to ", sni="
};

// The port follows JsonToInt's rules: 443.7 gives 443, -8.9 gives -8, true gives 1 and 4294967739
// gives 443. A string, null or a number beyond int fails with 87. A missing host, port or password
// leaves an empty field, and a trojan_vrs that is not an object is ignored. The password keeps
// every character except control characters and commas.
TEST(BuildLeafStartConfig, PortPasswordAndHostShapes) {
  const ProxyCase cases[] = {
      {"port integer", R"({"host":"h","trojan_vrs":{"trojan_port":443}})", 0,
       "Proxy = trojan, h, 443, password="},
      {"port fraction truncated", R"({"trojan_vrs":{"trojan_port":443.7}})", 0,
       "Proxy = trojan, , 443, password="},
      {"port negative fraction", R"({"trojan_vrs":{"trojan_port":-8.9}})", 0,
       "Proxy = trojan, , -8, password="},
      {"port true", R"({"trojan_vrs":{"trojan_port":true}})", 0, "Proxy = trojan, , 1, password="},
      {"port low 32 bits", R"({"trojan_vrs":{"trojan_port":4294967739}})", 0,
       "Proxy = trojan, , 443, password="},
      {"port string", R"({"trojan_vrs":{"trojan_port":"443"}})", 87, nullptr},
      {"port null", R"({"trojan_vrs":{"trojan_port":null}})", 87, nullptr},
      {"port fraction beyond int", R"({"trojan_vrs":{"trojan_port":3e9}})", 87, nullptr},
      {"port beyond double", R"({"trojan_vrs":{"trojan_port":1e400}})", 87, nullptr},
      {"no trojan_vrs", R"({"host":"h"})", 0, "Proxy = trojan, h, , password="},
      {"trojan_vrs not an object", R"({"host":"h","trojan_vrs":[443,"pw"]})", 0,
       "Proxy = trojan, h, , password="},
      {"password kept as given", R"({"trojan_vrs":{"trojan_password":"p w=x#;\"'ü"}})", 0,
       "Proxy = trojan, , , password=p w=x#;\"'ü"},
      {"password number", R"({"trojan_vrs":{"trojan_password":1234}})", 87, nullptr},
      {"host number", R"({"host":1})", 87, nullptr},
      {"host null", R"({"host":null})", 87, nullptr},
      {"host IPv6", R"({"host":"2001:db8::1"})", 0, "Proxy = trojan, 2001:db8::1, , password="},
  };
  for (const ProxyCase& c : cases) {
    SCOPED_TRACE(c.name);
    const Built built = Build(c.inner);
    EXPECT_EQ(built.result, c.result);
    if (c.result == 0) {
      // Every successful case ends with the generated server name.
      EXPECT_EQ(ProxyLine(built.text), std::string(c.line) + ", sni=" + kSni);
    } else {
      EXPECT_EQ(built.text, "previous");
    }
  }
}

// The text with one direct entry of `length` bytes.
std::string WithDirectEntry(std::size_t length) {
  // Puts one entry of `length` 'd' bytes in directUrlList. The entry occurs once in the text, so
  // each extra byte lengthens the text by exactly one.
  return json{{"host", "h"}, {"directUrlList", {std::string(length, 'd')}}}.dump();
}

TEST(BuildLeafStartConfig, AcceptsAt8191BytesAndRefuses8192) {
  const Built probe = Build(WithDirectEntry(1));
  ASSERT_EQ(probe.result, 0);
  // The text built with a one-byte entry, minus that byte, is the fixed overhead. With an overhead
  // of 150 bytes, for example, an entry of 8041 bytes makes the text exactly 8191 bytes.
  const std::size_t fitting = 8191 - (probe.text.size() - 1);

  const Built at_limit = Build(WithDirectEntry(fitting));
  EXPECT_EQ(at_limit.result, 0);
  EXPECT_EQ(at_limit.text.size(), 8191u);
  // The tail shows the text was written to its end and not cut at the limit.
  EXPECT_EQ(at_limit.text.substr(at_limit.text.size() - 13), "FINAL, Proxy\n");

  LogCapture log;
  const Built over = Build(WithDirectEntry(fitting + 1));
  // One byte over the limit gives 111, empties `out` instead of leaving "previous", and logs
  // nothing.
  EXPECT_EQ(over.result, 111);
  EXPECT_EQ(over.text, "");
  EXPECT_TRUE(log.messages.empty());

  // A far larger text fails the same way.
  EXPECT_EQ(Build(WithDirectEntry(100000)).result, 111);
}

TEST(FormatLeafConfigText, BufferNotAllocatedIs14) {
  std::string out = "previous";
  // Returns an empty pointer for any size, so the buffer is never allocated; the answer is then 14
  // and `out` stays untouched.
  const auto no_memory = [](std::size_t) { return std::unique_ptr<char[]>(); };
  EXPECT_EQ(vpn::FormatLeafConfigText({}, out, no_memory), 14);
  EXPECT_EQ(out, "previous");
}

// A named request that must be refused.
struct RejectCase {
  const char* name;
  json inner;
};

// Each of these values would start a new line or add fields in the engine's configuration.
std::vector<RejectCase> RejectedValues() {
  // This trojan_vrs is used by the first case, so the refused host sits in an otherwise complete
  // request.
  const json vrs = {{"trojan_port", 443}, {"trojan_password", "pw"}};
  auto with_password = [](const std::string& password) {
    // Host and port are valid, so any refusal comes from the password.
    return json{{"host", "h"},
                {"trojan_vrs", {{"trojan_port", 443}, {"trojan_password", password}}}};
  };
  return {
      {"host line feed", {{"host", "h\n[General]"}, {"trojan_vrs", vrs}}},
      {"host carriage return", {{"host", "h\rx"}}},
      {"host tab", {{"host", "h\tx"}}},
      {"host NUL", {{"host", std::string("h\0x", 3)}}},
      {"host unit separator", {{"host", "h\x1f"}}},
      {"host DEL", {{"host", "h\x7f"}}},
      {"host comma", {{"host", "h, 1, password=x"}}},
      {"password line feed", with_password("pw\nFINAL, Direct")},
      {"password comma", with_password("pw, sni=evil")},
      {"password escape", with_password("pw\x1b")},
      {"password DEL", with_password("\x7fpw")},
      {"direct entry line feed", {{"directUrlList", {"a.cn", "b.cn\nFINAL, Direct"}}}},
      {"direct entry comma", {{"directUrlList", {"a.cn,b.cn"}}}},
      {"direct entry DEL", {{"directUrlList", {"a\x7f"}}}},
      {"list entry line feed", {{"routingMode", "bypass"}, {"urlList", {"a.com\r\n"}}}},
      {"list entry comma", {{"routingMode", "route"}, {"urlList", {"a.com", "b.com,Direct"}}}},
      {"list single string tab", {{"routingMode", "route"}, {"urlList", "a\tb"}}},
      {"list object value comma", {{"routingMode", "route"}, {"urlList", {{"k", "a,b"}}}}},
  };
}

// Every refusal gives 87, leaves `out` untouched and logs exactly one line starting with the fixed
// refusal prefix.
TEST(BuildLeafStartConfig, RefusesValuesThatWouldChangeTheConfigurationLines) {
  for (const RejectCase& c : RejectedValues()) {
    SCOPED_TRACE(c.name);
    LogCapture log;
    const Built built = Build(c.inner.dump());
    EXPECT_EQ(built.result, 87);
    EXPECT_EQ(built.text, "previous");
    ASSERT_EQ(log.messages.size(), 1u);
    // rfind at position 0 tests that the message starts with the prefix.
    EXPECT_EQ(log.messages[0].rfind("exception: control character or ',' in ", 0), 0u)
        << log.messages[0];
  }
}

// The refusal names the member and its zero-based index, so the second urlList entry is reported
// as urlList[1]. An unknown mode is reported without its value.
TEST(BuildLeafStartConfig, RejectionNamesTheMemberAndPosition) {
  LogCapture log;
  EXPECT_EQ(Build(R"({"routingMode":"route","urlList":["a.com","b\nc"]})").result, 87);
  EXPECT_EQ(Build(R"({"routingMode":"sideways"})").result, 87);
  ASSERT_EQ(log.messages.size(), 2u);
  EXPECT_EQ(log.messages[0], "exception: control character or ',' in urlList[1]");
  EXPECT_EQ(log.messages[1], "exception: unknown routingMode");
}

// Failing requests that carry the password or a WireGuard private key right where the
// failure happens; the library's own messages quote them.
TEST(VpnConfigParser, NoLogLineHoldsASecret) {
  const std::string password = "Zq8-tR0jan-Secret";
  const std::string private_key = "yAup8SN+mJEFao15oed8vzBId+xv2aVTQvLJtJ7mBbs=";
  // Opens trojan_vrs and stops right after the password with no closing quote, so each text
  // decides what follows the secret.
  const std::string vrs = R"("trojan_vrs":{"trojan_port":443,"trojan_password":")" + password;
  // Each of these texts fails at the outer parse.
  const std::vector<std::string> outer_texts = {
      R"({"config":"{\")" + vrs,          // outer text cut off inside the password
      R"({"config":{)" + vrs + R"("}})",  // config is an object
      R"({"config":")" + password + "\x01\"}",
      "[\"" + password + "\"]",
  };
  // These texts pass the outer parse because the inner text is kept as a string. Each then fails
  // in one or more of the queries below.
  const std::vector<std::string> inner_texts = {
      "{" + vrs + "\x01\"}}",           // raw control character after the password
      "{" + vrs + "\"}, x}",            // syntax error after the password
      "{" + vrs + "\"}, \"host\": 5}",  // wrong type beside the password
      "{" + vrs + "\"}, \"routingMode\": \"" + password + "\"}",
      "{" + vrs + "\\n\"}}",  // line feed inside the password
      "{" + vrs + ",\"}}",    // comma inside the password
      "{" + vrs + "\"}, \"trojan\": " + password + "}",
      "{\"template\":\"[Interface]\\nPrivateKey = " + private_key + "\x02\"}",
      "{\"template\":\"[Interface]\\nPrivateKey = " + private_key +
          "\", \"session_id\": " + private_key + "}",
      "{\"channel_type\":\"" + password + "\"}",
      "{\"session_id\":\"" + password,
  };

  LogCapture log;
  for (const std::string& text : outer_texts) {
    VpnConfigParser parser;
    EXPECT_NE(parser.ParseVpnConfigStringContent(text), 0) << text;
  }
  for (const std::string& inner : inner_texts) {
    VpnConfigParser parser;
    ASSERT_EQ(parser.ParseVpnConfigStringContent(Request(inner)), 0);
    std::string out;
    int value = 0;
    // Some texts give "trojan" a bare, invalid value.
    parser.ParseSectionValue("channel_type", value);
    parser.ParseSectionValue("trojan", value);
    parser.GetVpnConfigSessionID(out);
    parser.BuildWireguardStartConfig(out);
    parser.BuildLeafStartConfig(out);
  }
  // Requires at least one line per text, so the checks below cannot pass with nothing logged.
  EXPECT_GE(log.messages.size(), outer_texts.size() + inner_texts.size());
  for (const std::string& message : log.messages) {
    EXPECT_EQ(message.find(password), std::string::npos) << message;
    EXPECT_EQ(message.find(private_key), std::string::npos) << message;
    // Checks the password's first three characters too, so a quote that was cut short is also
    // caught.
    EXPECT_EQ(message.find("Zq8"), std::string::npos) << message;
  }

  // The test means something only if the library's message would have leaked the secret.
  try {
    // Parsed directly, this text raises the library's own parse error, whose message does contain
    // the password.
    const json parsed = json::parse("{" + vrs + "\x01\"}}");
    // Reached only if the text parsed, which would leave the check below unrun.
    ADD_FAILURE() << "expected a parse error, got " << parsed.type_name();
  } catch (const json::parse_error& error) {
    EXPECT_NE(std::string(error.what()).find(password), std::string::npos);
  }
}

}  // namespace
