// The floor under the bridge benchmarks: a unary call with a generated stub to an in-process
// server, no bridge in between.
#pragma once

#include <memory>
#include <string>

#include <benchmark/benchmark.h>
#include <grpcpp/grpcpp.h>

#include "bridge_testing.h"

namespace orvane_bench {

// UniversalMessage ids other than 1 do nothing in the service.
inline constexpr int kUnusedMessageId = 99;

class GrpcEchoFloor {
 public:
  GrpcEchoFloor()
      : port_(orvane_srv::testing::FreeLoopbackPort()),
        server_(std::make_unique<orvane_srv::testing::FakeVpnService>(port_)),
        stub_(OrvaneChannel::VpnService::NewStub(grpc::CreateChannel(
            "127.0.0.1:" + std::to_string(port_), grpc::InsecureChannelCredentials()))) {
    server_->set_recording(false);
  }

  // One UniversalMessage per iteration carrying state.range(0) bytes.
  void Run(benchmark::State& state) {
    OrvaneChannel::CommonRequest request;
    request.set_id(kUnusedMessageId);
    request.set_config(std::string(static_cast<std::size_t>(state.range(0)), 'u'));
    for (auto _ : state) {
      grpc::ClientContext context;
      OrvaneChannel::CommonReply reply;
      if (!stub_->UniversalMessage(&context, request, &reply).ok()) {
        state.SkipWithError("echo call failed");
        break;
      }
    }
  }

 private:
  int port_;
  std::unique_ptr<orvane_srv::testing::FakeVpnService> server_;
  std::unique_ptr<OrvaneChannel::VpnService::Stub> stub_;
};

}  // namespace orvane_bench
