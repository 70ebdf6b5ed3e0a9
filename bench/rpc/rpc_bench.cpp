// Round trips through the bridge (StopVpn with no tunnel, UniversalMessage) and a bare gRPC
// unary call to an in-process echo server, in one run.
//
// ORVANE_RPC_BENCH_SERVICE_PORT=<port>: the bridge calls the real service listening on
// 127.0.0.1:<port> instead of the in-process fake. Only UniversalMessage with an unused id and
// StopVpn with no tunnel are sent, so a running service keeps its state (with no tunnel, the
// service's StopVpn runs its WireGuard take-down each time).
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include <benchmark/benchmark.h>
#include <grpcpp/grpcpp.h>

#include "bridge_testing.h"
#include "grpc_echo_floor.h"
#include "winsim/testing/fresh_machine.h"

namespace {

using orvane_srv::testing::BridgeLibrary;
using orvane_srv::testing::FakeVpnService;
using orvane_srv::testing::FreeLoopbackPort;

using orvane_bench::kUnusedMessageId;

int ConfiguredServicePort() {
  const char* text = std::getenv("ORVANE_RPC_BENCH_SERVICE_PORT");
  return text != nullptr ? std::atoi(text) : 0;
}

struct Setup {
  // The bridge reads its configuration from the machine it is loaded on.
  winsim::testing::FreshMachine machine;
  Setup() {
    const int real_port = ConfiguredServicePort();
    const int service_port = real_port != 0 ? real_port : FreeLoopbackPort();
    if (real_port == 0) {
      fake = std::make_unique<FakeVpnService>(service_port);
      fake->set_recording(false);
    }
    bridge = &BridgeLibrary::Instance(service_port);
    std::printf("service: 127.0.0.1:%d (%s)\n", service_port,
                real_port != 0 ? "configured" : "in-process fake");
  }
  std::unique_ptr<FakeVpnService> fake;
  BridgeLibrary* bridge = nullptr;
  orvane_bench::GrpcEchoFloor echo;
};

Setup& Instance() {
  static Setup* setup = new Setup;
  return *setup;
}

void BM_BridgeStopVpn(benchmark::State& state) {
  const auto& bridge = Instance().bridge->exports();
  for (auto _ : state) {
    int ec = 0;
    if (bridge.StopVpn(&ec) != 0) {
      state.SkipWithError("StopVpn failed: service not reachable");
      break;
    }
    benchmark::DoNotOptimize(ec);
  }
}
BENCHMARK(BM_BridgeStopVpn)->UseRealTime();

void BM_BridgeUniversalMessage(benchmark::State& state) {
  const auto& bridge = Instance().bridge->exports();
  const std::string text(static_cast<std::size_t>(state.range(0)), 'u');
  for (auto _ : state) {
    int ec = 0;
    if (bridge.UniversalMessage(kUnusedMessageId, text.data(), static_cast<int>(text.size()),
                                &ec) != 0) {
      state.SkipWithError("UniversalMessage failed: service not reachable");
      break;
    }
    benchmark::DoNotOptimize(ec);
  }
}
BENCHMARK(BM_BridgeUniversalMessage)->Arg(16)->Arg(4096)->UseRealTime();

// The floor: one unary call with a generated stub to an in-process server, no bridge.
void BM_BareGrpcEcho(benchmark::State& state) { Instance().echo.Run(state); }
BENCHMARK(BM_BareGrpcEcho)->Arg(16)->Arg(4096)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
