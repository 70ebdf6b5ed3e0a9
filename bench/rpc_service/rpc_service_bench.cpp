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
#include "grpc_echo_floor.h"
#include "service_harness.h"
#include "winsim/testing/fresh_machine.h"

namespace {

using orvane_srv::testing::BridgeLibrary;

using orvane_bench::kUnusedMessageId;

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
  orvane_bench::GrpcEchoFloor echo;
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
void BM_BareGrpcEcho(benchmark::State& state) { Instance()->echo.Run(state); }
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
