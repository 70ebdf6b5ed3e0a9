// VpnServiceImpl registers the ten methods under their paths; until they are implemented each
// answers UNIMPLEMENTED with an empty message and leaves the reply untouched.
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <google/protobuf/empty.pb.h>
#include <grpcpp/grpcpp.h>
#include <gtest/gtest.h>

#include "rpc/vpn_service_impl.h"

namespace {

using OrvaneChannel::CommonReply;
using Stub = OrvaneChannel::VpnService::Stub;

class VpnServiceServer : public ::testing::Test {
 protected:
  void SetUp() override {
    grpc::ServerBuilder builder;
    builder.RegisterService(&service_);
    builder.AddListeningPort("127.0.0.1:0", grpc::InsecureServerCredentials(), &port_);
    server_ = builder.BuildAndStart();
    ASSERT_NE(server_, nullptr);
    ASSERT_NE(port_, 0);
    stub_ = OrvaneChannel::VpnService::NewStub(grpc::CreateChannel(
        "127.0.0.1:" + std::to_string(port_), grpc::InsecureChannelCredentials()));
  }
  void TearDown() override { server_->Shutdown(); }

  VpnServiceImpl service_;
  int port_ = 0;
  std::unique_ptr<grpc::Server> server_;
  std::unique_ptr<Stub> stub_;
};

TEST_F(VpnServiceServer, EveryMethodAnswersUnimplemented) {
  using Call = std::function<grpc::Status(Stub&, grpc::ClientContext*, CommonReply*)>;
  const google::protobuf::Empty empty;
  const OrvaneChannel::CommonRequest request;
  const std::vector<std::pair<const char*, Call>> calls = {
      {"VpnPreConnect",
       [](Stub& s, grpc::ClientContext* c, CommonReply* r) {
         return s.VpnPreConnect(c, OrvaneChannel::VpnConnectConfig(), r);
       }},
      {"VpnPostConnect", [&](Stub& s, auto* c, auto* r) { return s.VpnPostConnect(c, empty, r); }},
      {"VpnPreDisConnect",
       [&](Stub& s, auto* c, auto* r) { return s.VpnPreDisConnect(c, empty, r); }},
      {"WireGuardConnect",
       [](Stub& s, grpc::ClientContext* c, CommonReply* r) {
         return s.WireGuardConnect(c, OrvaneChannel::WireGuardConnectConfig(), r);
       }},
      {"WireGuardDisconnect",
       [&](Stub& s, auto* c, auto* r) { return s.WireGuardDisconnect(c, empty, r); }},
      {"StartVpn", [&](Stub& s, auto* c, auto* r) { return s.StartVpn(c, request, r); }},
      {"StopVpn", [&](Stub& s, auto* c, auto* r) { return s.StopVpn(c, empty, r); }},
      {"PingVpnNodes", [&](Stub& s, auto* c, auto* r) { return s.PingVpnNodes(c, request, r); }},
      {"ReloadVpn", [&](Stub& s, auto* c, auto* r) { return s.ReloadVpn(c, request, r); }},
      {"UniversalMessage",
       [&](Stub& s, auto* c, auto* r) { return s.UniversalMessage(c, request, r); }},
  };
  for (const auto& [name, call] : calls) {
    grpc::ClientContext context;
    context.set_deadline(std::chrono::system_clock::now() + std::chrono::seconds(30));
    CommonReply reply;
    const grpc::Status status = call(*stub_, &context, &reply);
    EXPECT_EQ(status.error_code(), grpc::StatusCode::UNIMPLEMENTED) << name;
    EXPECT_EQ(status.error_message(), "") << name;
    EXPECT_EQ(reply.ec(), 0) << name;
  }
}

}  // namespace
