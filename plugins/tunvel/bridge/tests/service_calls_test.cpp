// The bridge's calls to the service: what arrives, what comes back, and the failures.
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "bridge_testing.h"
#include "process_machine.h"

namespace orvane_srv::testing {
namespace {

class ServiceCalls : public ::testing::Test {
 protected:
  const BridgeExports& bridge = BridgeLibrary::Instance().exports();

  // The bridge's channel may still be in its (one-second) reconnect back-off from an earlier
  // test of this process that found the service down; wait until it reaches `service`.
  void Reach(FakeVpnService& service) {
    ASSERT_TRUE(service.listening());
    int ec = 0;
    for (int attempt = 0; attempt < 50 && bridge.UniversalMessage(0, "", 0, &ec) == 14; ++attempt)
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    service.clear_calls();
  }
};

// Calls one of the four text exports by the name of the service method it reaches.
int CallText(const BridgeExports& bridge, const std::string& method, const std::string& text,
             int* ec) {
  const int length = static_cast<int>(text.size());
  if (method == "StartVpn") return bridge.StartVpn(text.data(), length, ec);
  if (method == "ReloadVpn") return bridge.ReloadVpn(text.data(), length, ec);
  if (method == "PingVpnNodes") return bridge.PingVpnNodes(text.data(), length, ec);
  return bridge.UniversalMessage(1, text.data(), length, ec);
}

const std::vector<std::string> kTextMethods = {"StartVpn", "ReloadVpn", "PingVpnNodes",
                                               "UniversalMessage"};

TEST_F(ServiceCalls, TextReachesTheMethodOfTheSameNameAndTheReplyEcComesBack) {
  FakeVpnService service(BridgeLibrary::Instance().service_port());
  Reach(service);
  const std::string text = R"({"config": "{\"channel_type\": 4, \"host\": \"n\u00e9\"}"})";
  for (const int reply_ec : {0, 85, -2}) {
    service.set_reply_ec(reply_ec);
    for (const std::string& method : kTextMethods) {
      int ec = 12345;
      EXPECT_EQ(CallText(bridge, method, text, &ec), 0) << method;
      EXPECT_EQ(ec, reply_ec) << method;
    }
  }
  std::vector<ServiceCall> calls = service.calls();
  ASSERT_EQ(calls.size(), 12u);
  for (std::size_t i = 0; i < calls.size(); ++i) {
    const std::string& method = kTextMethods[i % kTextMethods.size()];
    EXPECT_EQ(calls[i], (ServiceCall{method, method == "UniversalMessage" ? 1 : 0, text}));
  }
}

TEST_F(ServiceCalls, TextIsTakenByItsLengthNotByATerminatingZero) {
  FakeVpnService service(BridgeLibrary::Instance().service_port());
  Reach(service);
  const char bytes[] = "abc\0def-not-sent";
  int ec = -7;
  EXPECT_EQ(bridge.StartVpn(bytes, 7, &ec), 0);
  EXPECT_EQ(bridge.UniversalMessage(42, nullptr, 0, &ec), 0);
  EXPECT_EQ(ec, 0);
  EXPECT_EQ(service.calls(), (std::vector<ServiceCall>{{"StartVpn", 0, std::string("abc\0def", 7)},
                                                       {"UniversalMessage", 42, ""}}));
}

TEST_F(ServiceCalls, StopVpnCallsTheServicesStopVpn) {
  FakeVpnService service(BridgeLibrary::Instance().service_port());
  Reach(service);
  service.set_reply_ec(85);
  int ec = 0;
  EXPECT_EQ(bridge.StopVpn(&ec), 0);
  EXPECT_EQ(ec, 85);
  EXPECT_EQ(service.calls(), (std::vector<ServiceCall>{{"StopVpn", 0, ""}}));
}

TEST_F(ServiceCalls, ServiceDownGivesUnavailableAndANonZeroEc) {
  // Nothing listens on the service port.
  for (const std::string& method : kTextMethods) {
    int ec = 0;
    EXPECT_EQ(CallText(bridge, method, "{}", &ec), 14) << method;
    EXPECT_EQ(ec, ORVANE_SRV_E_SERVICE_UNAVAILABLE) << method;
  }
  int ec = 0;
  EXPECT_EQ(bridge.StopVpn(&ec), 14);
  EXPECT_EQ(ec, ORVANE_SRV_E_SERVICE_UNAVAILABLE);
}

TEST_F(ServiceCalls, TextThatIsNotUtf8IsRefusedBeforeTheServiceSeesIt) {
  FakeVpnService service(BridgeLibrary::Instance().service_port());
  Reach(service);
  const std::vector<std::string> texts = {"\xff", "ab\xc3"};
  for (const std::string& text : texts) {
    for (const std::string& method : kTextMethods) {
      int ec = 0;
      EXPECT_NE(CallText(bridge, method, text, &ec), 0) << method;
      EXPECT_EQ(ec, ORVANE_SRV_E_INVALID_DATA) << method;
    }
  }
  EXPECT_TRUE(service.calls().empty());
}

TEST_F(ServiceCalls, FailedCallsMapToWindowsErrors) {
  FakeVpnService service(BridgeLibrary::Instance().service_port());
  Reach(service);
  struct Case {
    grpc::StatusCode status;
    int ec;
  };
  const Case cases[] = {
      {grpc::StatusCode::UNIMPLEMENTED, ORVANE_SRV_E_NOT_IMPLEMENTED},
      {grpc::StatusCode::INTERNAL, ORVANE_SRV_E_INVALID_DATA},
      {grpc::StatusCode::DEADLINE_EXCEEDED, ORVANE_SRV_E_TIMEOUT},
      {grpc::StatusCode::PERMISSION_DENIED, ORVANE_SRV_E_CALL_FAILED},
      {grpc::StatusCode::UNKNOWN, ORVANE_SRV_E_CALL_FAILED},
  };
  for (const Case& c : cases) {
    service.set_status(grpc::Status(c.status, "refused"));
    int ec = 0;
    EXPECT_EQ(bridge.StartVpn("{}", 2, &ec), static_cast<int>(c.status));
    EXPECT_EQ(ec, c.ec) << c.status;
    ec = 0;
    EXPECT_EQ(bridge.StopVpn(&ec), static_cast<int>(c.status));
    EXPECT_EQ(ec, c.ec) << c.status;
  }
}

TEST_F(ServiceCalls, UnreadableArgumentsAreRefusedWithoutACall) {
  FakeVpnService service(BridgeLibrary::Instance().service_port());
  Reach(service);
  int ec = 0;
  EXPECT_EQ(bridge.StartVpn(nullptr, 3, &ec), -1);
  EXPECT_EQ(ec, ORVANE_SRV_E_INVALID_ARGUMENT);
  ec = 0;
  EXPECT_EQ(bridge.PingVpnNodes("{}", -1, &ec), -1);
  EXPECT_EQ(ec, ORVANE_SRV_E_INVALID_ARGUMENT);
  EXPECT_EQ(bridge.ReloadVpn("{}", 2, nullptr), -1);
  EXPECT_EQ(bridge.UniversalMessage(1, "id", 2, nullptr), -1);
  EXPECT_EQ(bridge.StopVpn(nullptr), -1);
  EXPECT_TRUE(service.calls().empty());
}

}  // namespace
}  // namespace orvane_srv::testing
