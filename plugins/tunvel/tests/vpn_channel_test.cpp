// The channel "vpn" through the real bridge to a fake VpnService: replies, bridge calls and log
// lines for every method and kind of argument.
#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <tuple>
#include <string>
#include <vector>

#include "platform_version_cases.h"
#include "tunvel_fixture.h"

namespace tunvel_test {
namespace {

using flutter::EncodableMap;
using flutter::EncodableValue;
using orvane_srv::testing::ServiceCall;
using plugin_testing::Bytes;
using plugin_testing::SuccessReply;

constexpr int kServiceEc = 85;

// An argument as a plain pair rather than a std::optional member: g++ 12 at -O2 misreads the
// copies of an aggregate holding an optional as uninitialised.
struct Argument {
  const char* kind;
  EncodableValue value;
  bool present = true;

  std::optional<EncodableValue> AsSent() const {
    return present ? std::optional<EncodableValue>(value) : std::nullopt;
  }
};

const Argument kNone{"none", EncodableValue(), false};
const Argument kNull{"null", EncodableValue()};
const Argument kText{"String", EncodableValue("cfg-text")};
const Argument kInt{"int", EncodableValue(7)};
const Argument kMap{"map", EncodableValue(EncodableMap{{EncodableValue("a"), EncodableValue(1)}})};

struct Case {
  const char* method;
  Argument argument;
  Bytes reply;
  std::vector<ServiceCall> calls;
  std::vector<std::string> log_lines;  // in this order
};

std::vector<Case> Cases() {
  const Bytes nodes = SuccessReply(EncodableValue("{\"nodes\":[]}"));
  const Bytes fruit = SuccessReply(EncodableValue(flutter::EncodableList{
      EncodableValue("apple"), EncodableValue("banana"), EncodableValue("orange")}));
  const Bytes no_value = SuccessReply();
  const Bytes invalid = SuccessReply(EncodableValue(87));
  const Bytes relayed = SuccessReply(EncodableValue(kServiceEc));
  std::vector<Case> cases;
  for (const auto& [method, header, bridge, ret_text] :
       {std::tuple{"startVpn", "===== startVpn", "StartVpn", "StartVpn ret 0 ec 85"},
        std::tuple{"reloadVpn", "===== ReloadVpn", "ReloadVpn", "ReloadVpn ret 0 ec 85"}}) {
    for (const Argument& none : {kNone, kNull})
      cases.push_back({method, none, invalid, {}, {header, "No arguments received."}});
    cases.push_back({method, kText, relayed, {{bridge, 0, "cfg-text"}}, {header, ret_text}});
    for (const Argument& other : {kInt, kMap})
      cases.push_back({method, other, invalid, {}, {header, "not Received string"}});
  }
  for (const Argument& none : {kNone, kNull})
    cases.push_back({"pingNodes", none, nodes, {}, {"===== pingNodes"}});
  cases.push_back({"pingNodes",
                   kText,
                   nodes,
                   {{"PingVpnNodes", 0, "cfg-text"}},
                   {"===== pingNodes", "pingNodes ret 0 ec 85"}});
  for (const Argument& other : {kInt, kMap})
    cases.push_back({"pingNodes", other, nodes, {}, {"===== pingNodes", "not Received string"}});
  for (const Argument& other : {kNone, kNull, kInt, kMap})
    cases.push_back({"setUserId", other, no_value, {}, {"===== setUserId"}});
  cases.push_back({"setUserId",
                   kText,
                   no_value,
                   {{"UniversalMessage", 1, "cfg-text"}},
                   {"===== setUserId", "setUserId ret 0 ec 85"}});
  cases.push_back({"setUserId",
                   {"empty String", EncodableValue("")},
                   no_value,
                   {{"UniversalMessage", 1, ""}},
                   {"setUserId ret 0 ec 85"}});
  for (const Argument& argument : {kNone, kNull, kInt, kMap})
    cases.push_back({"queryGamePath", argument, fruit, {}, {"===== queryGamePath"}});
  cases.push_back(
      {"queryGamePath", kText, fruit, {}, {"===== queryGamePath", "queryGamePath: cfg-text"}});
  for (const Argument& argument : {kNone, kNull, kInt, kMap})
    cases.push_back(
        {"openGame", argument, SuccessReply(EncodableValue(false)), {}, {"===== openGame"}});
  cases.push_back(
      {"openGame",
       {"game description", EncodableValue(R"({"name": "Game"})")},
       SuccessReply(EncodableValue(false)),
       {},
       {"===== openGame", "openGame param: {\"name\": \"Game\"}", "GAME NOT INSTALLED"}});
  return cases;
}

class VpnChannel : public TunvelTest {};

TEST_F(VpnChannel, EachMethodAndKindOfArgument) {
  process_.service->set_reply_ec(kServiceEc);
  for (const Case& c : Cases()) {
    SCOPED_TRACE(std::string(c.method) + " with " + c.argument.kind);
    process_.service->clear_calls();
    log_start_ += NewLog().size();
    EXPECT_EQ(engine_.Call("vpn", c.method, c.argument.AsSent()), c.reply);
    EXPECT_EQ(process_.service->calls(), c.calls);
    const std::string log = NewLog();
    std::size_t at = 0;
    for (const std::string& line : c.log_lines) {
      at = log.find(line, at);
      EXPECT_NE(at, std::string::npos) << line << "\nin:\n" << log;
    }
    if (c.log_lines.size() == 1 && c.calls.empty()) {
      // Only the header: nothing else was logged for an argument the method does not use.
      EXPECT_EQ(log.find('\n'), log.size() - 1) << log;
    }
  }
}

TEST_F(VpnChannel, LogLinesCarryTheHandlerAndBareLineFeeds) {
  engine_.Call("vpn", "startVpn", EncodableValue("x"));
  const std::string log = NewLog();
  EXPECT_NE(log.find("INFO  ["), std::string::npos) << log;
  EXPECT_NE(log.find("[vpn::TunvelPlugin::HandleMethodCall@"), std::string::npos) << log;
  EXPECT_NE(log.find("] ===== startVpn\n"), std::string::npos) << log;
  EXPECT_EQ(log.find('\r'), std::string::npos);
  std::ifstream in(process_.log_file, std::ios::binary);
  char bom[3] = {};
  in.read(bom, 3);
  EXPECT_EQ(std::string(bom, 3), "\xEF\xBB\xBF");
}

TEST_F(VpnChannel, DartTextIsLoggedWithItsControlCharactersEscaped) {
  engine_.Call("vpn", "queryGamePath", EncodableValue("x\r\n2026-01-01 INFO forged"));
  engine_.Call("vpn", "openGame", EncodableValue("x\r\n2026-01-01 INFO forged"));
  const std::string log = NewLog();
  EXPECT_NE(log.find("] queryGamePath: x\\r\\n2026-01-01 INFO forged\n"), std::string::npos) << log;
  EXPECT_NE(log.find("] openGame param: x\\r\\n2026-01-01 INFO forged\n"), std::string::npos)
      << log;
  EXPECT_EQ(log.find("\n2026-01-01 INFO forged"), std::string::npos) << log;
}

// The service holds the stop as one that takes its time to end a tunnel: the answer must come
// while the bridge's StopVpn is still waiting, and the worker logs once the service answers.
TEST_F(VpnChannel, StopVpnAnswersBeforeTheBridgesStopVpnReturns) {
  process_.service->set_reply_ec(kServiceEc);
  process_.service->HoldStopVpn(true);
  EXPECT_EQ(engine_.Call("vpn", "stopVpn", EncodableValue("ignored")),
            SuccessReply(EncodableValue(0)));
  EXPECT_TRUE(Eventually([&] { return process_.service->held_stops() == 1; }));
  EXPECT_EQ(NewLog().find("stopVpn ret "), std::string::npos) << NewLog();
  process_.service->HoldStopVpn(false);
  EXPECT_TRUE(Eventually([&] { return NewLog().find("stopVpn ret 0 ec 85") != std::string::npos; }))
      << NewLog();
  EXPECT_EQ(process_.service->calls(), (std::vector<ServiceCall>{{"StopVpn", 0, ""}}));
  EXPECT_LT(NewLog().find("===== StopVpn"), NewLog().find("stopVpn ret "));
}

TEST_F(VpnChannel, OnInitWithoutTheServiceStillAnswersZero) {
  EXPECT_EQ(engine_.Call("vpn", "onInit"), SuccessReply(EncodableValue(0)));
  EXPECT_EQ(engine_.Call("vpn", "onInit", EncodableValue("again")),
            SuccessReply(EncodableValue(0)));
  EXPECT_EQ(engine_.Call("vpn", "onDestroy"), SuccessReply(EncodableValue(0)));
  const std::string log = NewLog();
  for (const char* line :
       {"===== onInit", "onInit(): rpc start 0", "onInit(): start service (BOOL) 0",
        "===== onDestroy", "stop rpc 1", "stop rpc 2"})
    EXPECT_NE(log.find(line), std::string::npos) << line;
}

TEST_F(VpnChannel, UnknownNamesAndPlatformVersion) {
  plugin_testing::ExpectNotImplemented(engine_, "vpn",
                                       {"StartVpn", "startVpn ", "stopvpn", "ping"});
  EXPECT_EQ(NewLog(), "");
  plugin_testing::ExpectPlatformVersions(engine_, "vpn");
}

TEST_F(VpnChannel, ServiceOutOfReachIsReportedAsItsCode) {
  process_.service->set_status(grpc::Status(grpc::StatusCode::UNAVAILABLE, "down"));
  const Bytes reply = engine_.Call("vpn", "startVpn", EncodableValue("cfg"));
  process_.service->set_status(grpc::Status::OK);
  EXPECT_EQ(reply, SuccessReply(EncodableValue(1722)));  // RPC_S_SERVER_UNAVAILABLE
}

}  // namespace
}  // namespace tunvel_test
