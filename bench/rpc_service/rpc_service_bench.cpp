// Round trips through the bridge to the real OrvaneService (StopVpn with no tunnel,
// UniversalMessage with an id the service ignores), beside a bare gRPC unary call to an
// in-process echo server, in one run. The service runs under the simulated service manager on
// a fresh machine of its own, as in the end-to-end tests.
#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include <benchmark/benchmark.h>
#include <grpcpp/grpcpp.h>

#include "bridge_testing.h"
#include "service_harness.h"
#include "winsim/testing/fresh_machine.h"

namespace {

using orvane_srv::testing::BridgeLibrary;
using orvane_srv::testing::FakeVpnService;
using orvane_srv::testing::FreeLoopbackPort;

constexpr int kUnusedMessageId = 99;

// The machine, the running service and the echo server live for the whole run; the service is
// stopped at exit so no process is left behind.
struct Setup {
  Setup() {
    bridge = &BridgeLibrary::Instance();
    folder.emplace(service_test::LeafLibrary::kPresent);
    folder->WriteConfig(bridge->service_port(), bridge->ui_port());
    service = service_test::CreateOrvaneService(folder->exe());
    running = service && StartServiceW(service.get(), 0, nullptr) &&
              service_test::WaitForState(service.get(), SERVICE_RUNNING).dwCurrentState ==
                  SERVICE_RUNNING;
    echo_port = FreeLoopbackPort();
    echo = std::make_unique<FakeVpnService>(echo_port);
    echo->set_recording(false);
    echo_stub = OrvaneChannel::VpnService::NewStub(grpc::CreateChannel(
        "127.0.0.1:" + std::to_string(echo_port), grpc::InsecureChannelCredentials()));
    std::printf("OrvaneService on 127.0.0.1:%d: %s\n", bridge->service_port(),
                running ? "running" : "NOT RUNNING");
  }
  ~Setup() {
    if (service) service_test::EnsureStopped(service.get());
  }
  winsim::testing::FreshMachine machine;
  BridgeLibrary* bridge = nullptr;
  std::optional<service_test::InstallFolder> folder;
  installer::ScHandle service;
  bool running = false;
  int echo_port = 0;
  std::unique_ptr<FakeVpnService> echo;
  std::unique_ptr<OrvaneChannel::VpnService::Stub> echo_stub;
};

std::optional<Setup>& Instance() {
  static std::optional<Setup> setup;
  return setup;
}

void BM_ServiceStopVpnNoTunnel(benchmark::State& state) {
  const auto& bridge = Instance()->bridge->exports();
  for (auto _ : state) {
    int ec = -1;
    if (bridge.StopVpn(&ec) != 0 || ec != 0) {
      state.SkipWithError("StopVpn did not answer 0");
      break;
    }
  }
}
BENCHMARK(BM_ServiceStopVpnNoTunnel)->UseRealTime();

void BM_ServiceUniversalMessage(benchmark::State& state) {
  const auto& bridge = Instance()->bridge->exports();
  const std::string text(static_cast<std::size_t>(state.range(0)), 'u');
  for (auto _ : state) {
    int ec = -1;
    if (bridge.UniversalMessage(kUnusedMessageId, text.data(), static_cast<int>(text.size()),
                                &ec) != 0 ||
        ec != 0) {
      state.SkipWithError("UniversalMessage did not answer 0");
      break;
    }
  }
}
BENCHMARK(BM_ServiceUniversalMessage)->Arg(16)->Arg(4096)->UseRealTime();

// The floor: one unary call with a generated stub to an in-process server, no bridge.
void BM_BareGrpcEcho(benchmark::State& state) {
  auto& stub = *Instance()->echo_stub;
  OrvaneChannel::CommonRequest request;
  request.set_id(kUnusedMessageId);
  request.set_config(std::string(static_cast<std::size_t>(state.range(0)), 'u'));
  for (auto _ : state) {
    grpc::ClientContext context;
    OrvaneChannel::CommonReply reply;
    if (!stub.UniversalMessage(&context, request, &reply).ok()) {
      state.SkipWithError("echo call failed");
      break;
    }
  }
}
BENCHMARK(BM_BareGrpcEcho)->Arg(16)->Arg(4096)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  Instance().emplace();
  if (!Instance()->running) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  Instance().reset();
  return 0;
}
