// One split-tunnel policy applied and cleared by the controller on the simulated engine, for a
// number of listed programs (the argument). Figures are whole runs; "per_filter" divides a run
// by the filters it leaves in force.
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "split_tunnel/split_tunnel.h"
#include "win/svc.h"
#include "winsim/machine.h"
#include "winsim/network.h"
#include "winsim/testing/fresh_machine.h"
#include "winsim/wfp_hooks.h"

namespace {

using PLUGIN::VPN::SplitTunnel;

// The wrappers write a line per filter to standard output; the figures should not wait on it.
class QuietStdout {
 public:
  QuietStdout() : saved_(::dup(1)) {
    std::fflush(stdout);
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 1);
    ::close(null);
  }
  ~QuietStdout() {
    std::fflush(stdout);
    ::dup2(saved_, 1);
    ::close(saved_);
  }
  QuietStdout(const QuietStdout&) = delete;
  QuietStdout& operator=(const QuietStdout&) = delete;

 private:
  int saved_;
};

// A connected machine: driver running, tunnel up, the programs on disk.
class Connection {
 public:
  Connection(const char* mode, int programs) : mode_(mode) {
    ::setenv("WINSIM_USER", "SYSTEM", 1);
    for (int i = 0; i < programs; ++i) {
      const auto path = machine_.root() / "Games" / ("game" + std::to_string(i) + ".exe");
      std::filesystem::create_directories(path.parent_path());
      std::ofstream(path) << "program";
      apps_.push_back(path.wstring());
    }
    if (Controller().DriverStart() != SERVICE_RUNNING) throw std::runtime_error("no driver");
    winsim::network::Adapter tunnel;
    tunnel.index = 20;
    tunnel.friendly_name = L"ORVANE-WireGuard";
    tunnel.ipv4 = {{"10.7.0.2", 32}};
    tunnel.type = 53;
    winsim::network::AddAdapter(tunnel);
    const auto temp = winsim::UserTempDir("User");
    std::filesystem::create_directories(temp);
    std::ofstream(temp / "ORVANE-WireGuard.conf")
        << "[Interface]\r\nAddress = 10.7.0.2\r\nDNS = 10.7.0.1\r\n\r\n[Peer]\r\nEndpoint = "
           "203.0.113.9:51820\r\n";
    Request();
    Controller().GetLocalConfig();
  }
  ~Connection() {
    Controller().ClearNetworkStrategy();
    Controller().ClearConfig();
    ::unsetenv("WINSIM_USER");
  }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // The user's request again: a policy run appends the own program to the stored list.
  void Request() {
    Controller().GetUserConfig(true, 1, mode_, apps_, {"198.51.100.7", "198.51.100.8"});
  }
  static SplitTunnel& Controller() { return SplitTunnel::GetInstance(); }

 private:
  winsim::testing::FreshMachine machine_;
  const char* mode_;
  std::vector<std::wstring> apps_;
};

std::size_t FilterCount() { return winsim::wfp::DumpObjects()["filters"].size(); }

void Figures(benchmark::State& state, std::size_t filters) {
  state.counters["filters"] = static_cast<double>(filters);
  state.counters["per_filter"] =
      benchmark::Counter(static_cast<double>(filters) * static_cast<double>(state.iterations()),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void Apply(benchmark::State& state, const char* mode) {
  std::size_t filters = 0;
  {
    QuietStdout quiet;
    Connection connection(mode, static_cast<int>(state.range(0)));
    for (auto _ : state) {
      if (Connection::Controller().SetNetworkStrategy() != 0) state.SkipWithError("not applied");
      state.PauseTiming();
      filters = FilterCount();
      Connection::Controller().ClearNetworkStrategy();
      connection.Request();
      state.ResumeTiming();
    }
  }
  Figures(state, filters);
}

void Clear(benchmark::State& state, const char* mode) {
  std::size_t filters = 0;
  {
    QuietStdout quiet;
    Connection connection(mode, static_cast<int>(state.range(0)));
    for (auto _ : state) {
      state.PauseTiming();
      connection.Request();
      if (Connection::Controller().SetNetworkStrategy() != 0) state.SkipWithError("not applied");
      filters = FilterCount();
      state.ResumeTiming();
      Connection::Controller().ClearNetworkStrategy();
    }
  }
  Figures(state, filters);
}

void BM_ApplyBypass(benchmark::State& state) { Apply(state, "bypass"); }
void BM_ApplyRoute(benchmark::State& state) { Apply(state, "route"); }
void BM_ClearBypass(benchmark::State& state) { Clear(state, "bypass"); }
void BM_ClearRoute(benchmark::State& state) { Clear(state, "route"); }

// Arguments: listed programs.
void Programs(benchmark::internal::Benchmark* b) {
  b->Arg(1)->Arg(10)->Arg(50)->Unit(benchmark::kMillisecond);
}
BENCHMARK(BM_ApplyBypass)->Apply(Programs);
BENCHMARK(BM_ClearBypass)->Apply(Programs);
BENCHMARK(BM_ApplyRoute)->Apply(Programs);
BENCHMARK(BM_ClearRoute)->Apply(Programs);

}  // namespace

BENCHMARK_MAIN();
