// ICMP fan-out over loopback nodes (compare with ceil(N/16) x BM_IcmpRoundTrip) and the leaf
// ping configuration for growing node counts (should grow linearly).
#include <benchmark/benchmark.h>

#include <map>
#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

#include "leaf_testing/ui_server.h"
#include "ping/icmp_ping.h"
#include "ping/leaf_ping_config.h"
#include "ui_callback/ui_callback.h"
#include "win/iphlp.h"

namespace {

IPAddr Loopback(int i) {
  in_addr address{};
  inet_pton(AF_INET,
            ("127.0." + std::to_string(i / 250) + "." + std::to_string(i % 250 + 1)).c_str(),
            &address);
  return address.s_addr;
}

// One echo and its reply on loopback: the round trip the fan-out is measured against.
void BM_IcmpRoundTrip(benchmark::State& state) {
  const HANDLE icmp = IcmpCreateFile();
  if (icmp == INVALID_HANDLE_VALUE) {
    state.SkipWithError("no ICMP socket (run as root)");
    return;
  }
  char payload[8] = {'P', 'i', 'n', 'g', 'D', 'a', 't', 'a'};
  alignas(8) unsigned char reply[56];
  for (auto _ : state) {
    if (IcmpSendEcho(icmp, Loopback(0), payload, 8, nullptr, reply, sizeof reply, 1000) != 1) {
      state.SkipWithError("no reply");
      break;
    }
  }
  IcmpCloseHandle(icmp);
}
BENCHMARK(BM_IcmpRoundTrip)->UseRealTime();

// A whole measuring thread's work for N nodes: pool, echoes, one UI message per node.
void BM_PingFanOut(benchmark::State& state) {
  const int nodes = static_cast<int>(state.range(0));
  leaf_testing::UiServer ui;
  CreateUiChannelOnPort(ui.port());
  std::map<int, std::string> table;
  for (int i = 0; i < nodes; ++i) {
    char dotted[INET_ADDRSTRLEN];
    const IPAddr address = Loopback(i);
    inet_ntop(AF_INET, &address, dotted, sizeof dotted);
    table.emplace(i, dotted);
  }
  std::size_t expected = 0;
  for (auto _ : state) {
    Tamrel::vpn::wireguard::ThreadProcPingNode(table, 1000);
    expected += static_cast<std::size_t>(nodes);
  }
  if (ui.Received().size() != expected) state.SkipWithError("not every node was reported");
  UiChannelGlobalsExit();
  state.counters["waves"] = (nodes + 15) / 16;
}
BENCHMARK(BM_PingFanOut)->Arg(16)->Arg(64)->Arg(256)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_LeafPingConfig(benchmark::State& state) {
  nlohmann::json request = {{"nodes", nlohmann::json::array()},
                            {"password", "bench-password"},
                            {"port", 443},
                            {"timeout", 1000}};
  for (int i = 0; i < state.range(0); ++i) {
    request["nodes"].push_back({{"id", std::to_string(1000 + i)},
                                {"host", "node" + std::to_string(i) + ".example.net"},
                                {"protocolType", 4}});
  }
  const std::string text = request.dump();
  for (auto _ : state) {
    const std::string config = vpn::ping::LeafPingConfig(text);
    if (config.empty()) state.SkipWithError("no configuration");
    benchmark::DoNotOptimize(config.data());
  }
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_LeafPingConfig)->Arg(10)->Arg(100)->Arg(1000)->Complexity(benchmark::oN);

}  // namespace
