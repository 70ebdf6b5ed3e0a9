#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "ping/leaf_ping_config.h"
#include "ping/leaf_ping_templates.h"
#include "rpc_test_support.h"
#include "session_config/trojan_server_name.h"

namespace {

using json = nlohmann::json;
using rpc_testing::LogCapture;
using vpn::ping::GetPingCfgProtocol;
using vpn::ping::HasIdWithComma;
using vpn::ping::LeafPingConfig;
using vpn::ping::LeafPingTagsConfig;

constexpr char kPassword[] = "Pa55-word";

std::string PingRequest(const json& nodes, const json& extra = json::object()) {
  json request = {{"nodes", nodes}, {"password", kPassword}, {"port", 443}, {"timeout", 1000}};
  request.update(extra);
  return request.dump();
}

std::vector<std::string> Tags(const std::string& config) {
  std::vector<std::string> tags;
  const json document = json::parse(config);
  for (const json& outbound : document.at("outbounds")) tags.push_back(outbound["tag"]);
  return tags;
}

class LeafPing : public ::testing::Test {
 protected:
  void SetUp() override { LogCapture::Instance().Clear(); }
  LogCapture& log() { return LogCapture::Instance(); }
};

TEST_F(LeafPing, TwoNodesGiveSixOutboundsByteForByte) {
  const std::string request =
      PingRequest({{{"id", "7"}, {"host", "a.example"}}, {{"id", "9"}, {"host", "10.0.0.9"}}});
  const std::string sni = vpn::TrojanServerName;
  const auto node = [&](const std::string& id, const std::string& host) {
    return R"({"protocol":"tls","settings":{"alpn":["http/1.1"],"serverName":")" + sni +
           R"("},"tag":"tls_)" + id + R"("},{"protocol":"trojan","settings":{"address":")" + host +
           R"(","password":"Pa55-word","port":443},"tag":"trojan_)" + id +
           R"("},{"protocol":"chain","settings":{"actors":["tls_)" + id + R"(","trojan_)" + id +
           R"("]},"tag":")" + id + R"("})";
  };
  EXPECT_EQ(LeafPingConfig(request), R"({"log":{"level":"trace"},"outbounds":[)" +
                                         node("7", "a.example") + "," + node("9", "10.0.0.9") +
                                         "]}");
  EXPECT_EQ(LeafPingTagsConfig(request), "7,9");
}

TEST_F(LeafPing, TemplatesHoldTheirFixedLengthsAndTheBufferRule) {
  EXPECT_EQ(vpn::ping::FormatTlsOutbound("", "").size(), 218u);
  EXPECT_EQ(vpn::ping::FormatTrojanOutbound("", "", 0, "").size(), 248u + 1);  // "0"
  EXPECT_EQ(vpn::ping::FormatChainOutbound("").size(), 190u);
  EXPECT_EQ(vpn::ping::FormatChainOutbound(std::string(277, 'c')).size(), 1021u);
  EXPECT_TRUE(vpn::ping::FormatChainOutbound(std::string(278, 'c')).empty());  // 1024 > 1023
  EXPECT_EQ(vpn::ping::FormatTlsOutbound(std::string(5, 's'), std::string(800, 'i')).size(), 1023u);
  EXPECT_TRUE(vpn::ping::FormatTlsOutbound(std::string(5, 's'), std::string(801, 'i')).empty());
  EXPECT_EQ(vpn::ping::FormatTrojanOutbound("h", "p", 443, std::string(770, 'i')).size(), 1023u);
  EXPECT_TRUE(vpn::ping::FormatTrojanOutbound("h", "p", 443, std::string(771, 'i')).empty());
}

TEST_F(LeafPing, LongIdLosesOnlyTheOutboundsThatNoLongerFit) {
  const std::string id(278, 'x');
  const std::string config = LeafPingConfig(PingRequest({{{"id", id}, {"host", "h"}}}));
  EXPECT_EQ(Tags(config), (std::vector<std::string>{"tls_" + id, "trojan_" + id}));
}

TEST_F(LeafPing, ProtocolIsDecidedByTheFirstNodeThatNamesOne) {
  const struct {
    std::string text;
    int protocol;
  } cases[] = {
      {R"({"nodes":[{"id":"1"},{"id":"2","protocolType":4},{"protocolType":1}]})", 4},
      {R"({"nodes":[7,{"protocolType":1}]})", 1},
      {R"({"nodes":[{"protocolType":true}]})", 1},
      {R"({"nodes":[{"protocolType":4.9}]})", 4},
      {R"({"nodes":[{"protocolType":9}]})", 9},
      {R"({"nodes":[]})", 0},
      {R"({"nodes":{"protocolType":4}})", 0},
      {R"([{"protocolType":4}])", 0},
      {R"({"nodes":[{"protocolType":"4"}]})", 0},  // a string is an error
      {R"({"nodes":[{"protocolType":4}]} trailing)", 0},
      {"", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(GetPingCfgProtocol(c.text), c.protocol) << c.text;
  EXPECT_TRUE(log().Has("exception: type_error"));
  EXPECT_TRUE(log().Has("exception: parse_error"));
}

TEST_F(LeafPing, UnusableRequestsGiveNoConfiguration) {
  const json node = {{"id", "7"}, {"host", "h"}};
  const struct {
    const char* why;
    std::string text;
  } cases[] = {
      {"no timeout", json{{"nodes", {node}}, {"password", kPassword}, {"port", 1}}.dump()},
      {"timeout null", PingRequest({node}, {{"timeout", nullptr}})},
      {"timeout text", PingRequest({node}, {{"timeout", "100"}})},
      {"password number", PingRequest({node}, {{"password", 5}})},
      {"port text", PingRequest({node}, {{"port", "443"}})},
      {"no nodes", PingRequest(json::array())},
      {"no host", PingRequest({{{"id", "7"}}})},
      {"numeric id first", PingRequest({{{"id", 7}, {"host", "h"}}, node})},
      {"not an object", "[1,2]"},
      {"not JSON", "{\"nodes\": ["},
  };
  for (const auto& c : cases) EXPECT_EQ(LeafPingConfig(c.text), "") << c.why;
  EXPECT_FALSE(log().Mentions(kPassword));
}

TEST_F(LeafPing, ErrorAfterACompleteNodeKeepsTheNodesBeforeIt) {
  const std::string request = PingRequest({{{"id", "1"}, {"host", "h1"}},
                                           {{"id", "2"}, {"host", "h2"}},
                                           {{"id", 3}, {"host", "h3"}},
                                           {{"id", "4"}, {"host", "h4"}}});
  EXPECT_EQ(Tags(LeafPingConfig(request)),
            (std::vector<std::string>{"tls_1", "trojan_1", "1", "tls_2", "trojan_2", "2"}));
  EXPECT_EQ(LeafPingTagsConfig(request), "");  // the numeric id fails the tags as a whole
  // A host that is not a string fails after the node's TLS outbound was added: that one goes.
  const std::string bad_host =
      PingRequest({{{"id", "1"}, {"host", "h1"}}, {{"id", "2"}, {"host", 5}}});
  EXPECT_EQ(Tags(LeafPingConfig(bad_host)), (std::vector<std::string>{"tls_1", "trojan_1", "1"}));
}

TEST_F(LeafPing, TagsTakeEveryNodeWithAnIdInOrderDuplicatesIncluded) {
  const std::string request = PingRequest({{{"id", "5"}, {"host", "a"}},
                                           {{"id", "6"}},
                                           {{"host", "c"}},
                                           3,
                                           {{"id", "5"}, {"host", "b"}}});
  EXPECT_EQ(LeafPingTagsConfig(request), "5,6,5");
  EXPECT_EQ(Tags(LeafPingConfig(request)),
            (std::vector<std::string>{"tls_5", "trojan_5", "5", "tls_5", "trojan_5", "5"}));
  EXPECT_EQ(LeafPingTagsConfig(R"({"nodes":[{"host":"a"}]})"), "");
}

// An id with a comma would reach the engine as several tags, some of them other nodes' ids.
TEST_F(LeafPing, IdsHoldingACommaAreFoundInAnyNode) {
  const struct {
    std::string request;
    bool found;
  } cases[] = {
      {PingRequest({{{"id", "1,2"}, {"host", "a"}}, {{"id", "2"}, {"host", "b"}}}), true},
      {PingRequest({{{"id", "1"}, {"host", "a"}}, {{"id", ","}}}), true},
      {PingRequest({{{"id", "1"}, {"host", "a"}}, 3, {{"id", "x,"}, {"host", "b"}}}), true},
      {PingRequest({{{"id", "1"}, {"host", "a,b"}}, {{"id", "2"}, {"host", "c"}}}), false},
      {PingRequest({{{"id", 12}, {"host", "a"}}}), false},
      {R"({"nodes":[{"id":"1,2")", false},  // unreadable: the builders report it
      {R"({"nodes":{"id":"1,2"}})", false},
  };
  for (const auto& c : cases) EXPECT_EQ(HasIdWithComma(c.request), c.found) << c.request;
}

// Values are escaped into the templates: whatever an id, host or password holds stays that
// member's value and never becomes structure.
TEST_F(LeafPing, ValuesCannotChangeTheDocumentsStructure) {
  const std::string id = R"(7", "protocol": "direct)";
  const std::string host = "h\\\"}],\"x\":{\"";
  const std::string password = std::string("p\"w\\d\n\t\x01") + "\xc3\xa9";
  const std::string config =
      LeafPingConfig(PingRequest({{{"id", id}, {"host", host}}}, {{"password", password}}));
  ASSERT_FALSE(config.empty());
  const json document = json::parse(config);
  ASSERT_EQ(document.size(), 2u);
  const json& outbounds = document["outbounds"];
  ASSERT_EQ(outbounds.size(), 3u);
  EXPECT_EQ(outbounds[0]["protocol"], "tls");
  EXPECT_EQ(outbounds[0]["tag"], "tls_" + id);
  EXPECT_EQ(outbounds[1]["protocol"], "trojan");
  EXPECT_EQ(outbounds[1]["settings"]["address"], host);
  EXPECT_EQ(outbounds[1]["settings"]["password"], password);
  EXPECT_EQ(outbounds[1]["tag"], "trojan_" + id);
  EXPECT_EQ(outbounds[2]["protocol"], "chain");
  EXPECT_EQ(outbounds[2]["tag"], id);
  EXPECT_EQ(outbounds[2]["settings"]["actors"], json({"tls_" + id, "trojan_" + id}));
  EXPECT_NE(config.find("\xc3\xa9"), std::string::npos);  // beyond ASCII stays UTF-8
  EXPECT_EQ(LeafPingTagsConfig(PingRequest({{{"id", id}, {"host", host}}})), id);
}

}  // namespace
