// One split-tunnel policy applied and cleared on the simulated engine, as VpnPostConnect and
// VpnPreDisConnect do it: the bypass policy (kill switch, program and address permits,
// redirect filters, host routes) and the route policy, with the argument's number of listed
// programs and addresses. The "per_filter" counter is the time of one run divided by the
// filters it added.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "split_tunnel/split_tunnel.h"
#include "win/svc.h"
#include "winsim/network.h"
#include "winsim/testing/fresh_machine.h"
#include "winsim/testing/machine_files.h"
#include "winsim/wfp_hooks.h"

namespace {

// The wrappers print a line per filter; the benchmark's report goes to the same stream.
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

std::size_t FilterCount() { return winsim::wfp::DumpObjects()["filters"].size(); }

void PolicyApplyAndClear(benchmark::State& state, const char* mode) {
  winsim::testing::FreshMachine machine;
  ::setenv("WINSIM_USER", "SYSTEM", 1);
  PLUGIN::VPN::SplitTunnel& controller = PLUGIN::VPN::SplitTunnel::GetInstance();
  std::vector<std::wstring> apps;
  std::vector<std::string> ips;
  for (int i = 0; i < state.range(0); ++i) {
    const std::wstring program = L"C:\\Games\\game" + std::to_wstring(i) + L".exe";
    winsim::testing::PlantFile(program, "program");
    apps.push_back(program);
    ips.push_back("198.51." + std::to_string(100 + i / 250) + "." + std::to_string(1 + i % 250));
  }
  winsim::network::Adapter tunnel;
  tunnel.index = 20;
  tunnel.friendly_name = L"ORVANE-WireGuard";
  tunnel.ipv4 = {{"10.7.0.2", 32}};
  winsim::network::AddAdapter(tunnel);
  winsim::testing::PlantFile(
      L"C:\\Users\\User\\AppData\\Local\\Temp\\ORVANE-WireGuard.conf",
      "[Interface]\nAddress = 10.7.0.2\nDNS = 10.7.0.1\n[Peer]\nEndpoint = 203.0.113.9:51820\n");

  std::size_t filters = 0;
  {
    QuietStdout quiet;
    if (controller.DriverStart() != SERVICE_RUNNING ||
        controller.GetUserConfig(true, 1, mode, apps, ips) != 0) {
      state.SkipWithError("the controller could not be prepared");
      return;
    }
    controller.GetLocalConfig();
    for (auto _ : state) {
      const int applied = controller.SetNetworkStrategy();
      state.PauseTiming();
      filters = FilterCount();
      state.ResumeTiming();
      controller.ClearNetworkStrategy();
      if (applied != 0) {
        state.SkipWithError("the policy was not applied");
        break;
      }
    }
    controller.ClearConfig();
  }
  ::unsetenv("WINSIM_USER");
  state.counters["filters"] = static_cast<double>(filters);
  state.counters["per_filter"] =
      benchmark::Counter(static_cast<double>(filters) * static_cast<double>(state.iterations()),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_BypassPolicyApplyAndClear(benchmark::State& state) { PolicyApplyAndClear(state, "bypass"); }
void BM_RoutePolicyApplyAndClear(benchmark::State& state) { PolicyApplyAndClear(state, "route"); }

BENCHMARK(BM_BypassPolicyApplyAndClear)
    ->Arg(1)
    ->Arg(10)
    ->Arg(50)
    ->Arg(1000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RoutePolicyApplyAndClear)
    ->Arg(1)
    ->Arg(10)
    ->Arg(50)
    ->Arg(1000)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
