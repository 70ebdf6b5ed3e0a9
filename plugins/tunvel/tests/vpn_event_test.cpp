// The channel "vpn_event": messages of the service reach the bridge's call-back server, the
// plugin's callbacks hand them to the platform thread, and the Dart listener gets their texts.
#include <grpcpp/grpcpp.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "tunvel_fixture.h"
#include "uichannel.grpc.pb.h"
#include "win/windows.h"

namespace tunvel_test {
namespace {

using flutter::EncodableValue;
using plugin_testing::SuccessReply;

std::string Disconnect(const std::string& session) {
  return "{\"event\": \"status_update\", \"data\": {\"status\": \"DISCONNECTED\", "
         "\"sessionId\":\"" +
         session + "\"}}";
}

class VpnEvents : public TunvelTest {
 protected:
  void SetUp() override {
    TunvelTest::SetUp();
    EXPECT_EQ(engine_.Call("vpn", "onInit"), SuccessReply(EncodableValue(0)));
    stub_ = OrvaneUiChannel::UiChannel::NewStub(grpc::CreateChannel(
        "127.0.0.1:" + std::to_string(process_.ui_port), grpc::InsecureChannelCredentials()));
  }

  void Listen() { EXPECT_EQ(engine_.Call("vpn_event", "listen"), SuccessReply()); }

  // One SendCommonMessage as the service sends it; it returns once the callback has run.
  void Send(int id, const std::string& message, const std::string& message2 = "") {
    grpc::ClientContext context;
    context.set_deadline(std::chrono::system_clock::now() + std::chrono::seconds(10));
    OrvaneUiChannel::CommonRequest request;
    request.set_id(id);
    request.set_message(message);
    request.set_message2(message2);
    OrvaneUiChannel::CommonReply reply;
    ASSERT_TRUE(stub_->SendCommonMessage(&context, request, &reply).ok());
  }

  std::optional<EncodableValue> NextEvent() { return engine_.NextEvent("vpn_event"); }

  std::unique_ptr<OrvaneUiChannel::UiChannel::Stub> stub_;
};

TEST_F(VpnEvents, TextsReachTheListenerOnlyWhenThePlatformThreadRuns) {
  Listen();
  Send(2, "session-9");
  Send(1, "12", "35");
  // The callbacks have run on the bridge's threads; nothing reached Dart from there.
  EXPECT_FALSE(engine_.DartReceivedSomething());
  EXPECT_EQ(NextEvent(), EncodableValue(Disconnect("session-9")));
  EXPECT_EQ(NextEvent(),
            EncodableValue("{\"event\": \"ping_result\", \"data\": {\"id\": 12,\"ping\":35}}"));
  EXPECT_TRUE(engine_.NothingMoreAfterPumping());
  const std::string log = NewLog();
  EXPECT_NE(log.find("[vpn::OnVpnDisconnect@"), std::string::npos) << log;
  EXPECT_NE(log.find("send to UI: " + Disconnect("session-9")), std::string::npos) << log;
  EXPECT_NE(log.find("[vpn::onPingResult@"), std::string::npos) << log;
}

TEST_F(VpnEvents, TextsAtTheirLengthLimits) {
  Listen();
  Send(2, std::string(945, 's'));
  Send(2, std::string(946, 'x'));
  Send(1, std::string(75, '1'), "35");
  Send(1, std::string(76, '2'), "35");
  Send(2, "");
  EXPECT_EQ(NextEvent(), EncodableValue(Disconnect(std::string(945, 's'))));
  EXPECT_EQ(NextEvent(), EncodableValue("{\"event\": \"ping_result\", \"data\": {\"id\": " +
                                        std::string(75, '1') + ",\"ping\":35}}"));
  EXPECT_EQ(NextEvent(), EncodableValue(Disconnect("")));
  EXPECT_TRUE(engine_.NothingMoreAfterPumping());
  EXPECT_EQ(NewLog().find(std::string(946, 'x')), std::string::npos);
}

TEST_F(VpnEvents, IdsThatWouldBreakTheTextAreEscaped) {
  Listen();
  Send(2, "a\"}, \"event\": \"forged");
  Send(1, "hk-02", "65535");
  EXPECT_EQ(NextEvent(), EncodableValue(Disconnect("a\\\"}, \\\"event\\\": \\\"forged")));
  EXPECT_EQ(NextEvent(), EncodableValue("{\"event\": \"ping_result\", \"data\": {\"id\": "
                                        "\"hk-02\",\"ping\":65535}}"));
}

TEST_F(VpnEvents, OneSendersEventsKeepTheirOrder) {
  Listen();
  constexpr int kEvents = 40;
  for (int i = 0; i < kEvents; ++i) Send(2, "s" + std::to_string(i));
  for (int i = 0; i < kEvents; ++i)
    ASSERT_EQ(NextEvent(), EncodableValue(Disconnect("s" + std::to_string(i)))) << i;
}

TEST_F(VpnEvents, NothingReachesDartWithoutAListener) {
  Send(2, "before-listen");
  EXPECT_TRUE(engine_.NothingMoreAfterPumping());
  Listen();
  EXPECT_EQ(engine_.Call("vpn_event", "cancel"), SuccessReply());
  Send(2, "after-cancel");
  EXPECT_TRUE(engine_.NothingMoreAfterPumping());
  // A later listener gets only what comes after it.
  Listen();
  EXPECT_TRUE(engine_.NothingMoreAfterPumping());
  Send(2, "now");
  EXPECT_EQ(NextEvent(), EncodableValue(Disconnect("now")));
}

TEST_F(VpnEvents, AForgedWakeUpWithAGarbageParameterIsHarmless) {
  Listen();
  ASSERT_TRUE(PostMessageW(engine_.view(), WM_USER + 200, static_cast<WPARAM>(0xDEADBEEF), 77));
  ASSERT_TRUE(PostMessageW(engine_.view(), WM_USER + 200, 0, 0));
  EXPECT_TRUE(engine_.NothingMoreAfterPumping());
  Send(2, "real");
  ASSERT_TRUE(PostMessageW(engine_.view(), WM_USER + 200, static_cast<WPARAM>(0x10), 0));
  EXPECT_EQ(NextEvent(), EncodableValue(Disconnect("real")));
  EXPECT_TRUE(engine_.NothingMoreAfterPumping());
}

TEST_F(VpnEvents, EventsAfterThePluginIsGoneAreDropped) {
  Listen();
  Send(2, "queued");  // the engine goes before its wake-up is dispatched
  engine_.Destroy();
  Send(2, "late");  // no view window any more: dropped in the callback
  plugin_testing::EngineWithView::PumpMessages();
  // A new engine and listener receive neither.
  plugin_testing::EngineWithView next;
  process_.register_plugin(next.registrar("TunvelPluginCApi"));
  EXPECT_EQ(next.Call("vpn_event", "listen"), SuccessReply());
  EXPECT_TRUE(next.NothingMoreAfterPumping());
  Send(2, "fresh");
  EXPECT_EQ(next.NextEvent("vpn_event"), EncodableValue(Disconnect("fresh")));
  next.Call("vpn", "onDestroy");
}

}  // namespace
}  // namespace tunvel_test
