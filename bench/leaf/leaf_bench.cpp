// Latency of a leaf tunnel through the binding, in process, with the stand-in engine:
// StartVpn until the engine runs, and StopVpn until the user interface hears of the stop.
#include <chrono>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

#include <benchmark/benchmark.h>

#include "leaf/leaf_api.h"
#include "leaf/leaf_proxy.h"
#include "leaf_testing/leaf_testing.h"
#include "leaf_testing/ui_server.h"
#include "connection_state/connection_state.h"
#include "ui_callback/ui_callback.h"
#include "winsim/testing/fresh_machine.h"
#include "winsim/testing/machine_files.h"

namespace {

namespace api = Tamrel::vpn::Leaf;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// One machine, user interface and loaded binding for a benchmark.
class Setup {
 public:
  Setup() : folder_(L"C:\\Program Files\\Orvane") {
    winsim::testing::MakeMachineFolder(folder_ + L"\\Log");
    winsim::testing::PlantFile(folder_ + L"\\leaf.dll",
                               winsim::testing::ReadMachineFile(winsim::testing::WindowsPathOf(
                                   leaf_testing::BinDir() / "leaf.dll")));
    CreateUiChannelOnPort(ui_.port());
    if (proxy_.Init(folder_) != 0) throw std::runtime_error("leaf.dll not loaded");
    engine_ = std::make_unique<leaf_testing::Library>(folder_ + L"\\leaf.dll");
    statistics_ = engine_->Find<api::LeafTrafficStatisticsFn>(api::kLeafTrafficStatistics);
  }
  ~Setup() { UiChannelGlobalsExit(); }

  bool Running() {
    std::uint64_t up = 0, down = 0;
    return statistics_(1, &up, &down) == 0;
  }
  void StartAndWaitUntilRunning() {
    if (proxy_.LeafStart(config_, "bench") != 0) throw std::runtime_error("start failed");
    while (!Running()) std::this_thread::yield();
  }
  void StopAndWaitForUi() {
    const std::size_t before = ui_.Received().size();
    proxy_.LeafStop();
    ConnectionState = kConnectionNone;
    ui_.WaitForCount(before + 1);
  }

 private:
  winsim::testing::FreshMachine machine_;
  leaf_testing::UiServer ui_;
  const std::wstring folder_;
  api::LeafProxy proxy_;
  std::unique_ptr<leaf_testing::Library> engine_;
  api::LeafTrafficStatisticsFn statistics_ = nullptr;
  const std::string config_ = leaf_testing::ConfigText();
};

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

void BM_StartVpnToEngineRunning(benchmark::State& state) {
  Setup setup;
  for (auto _ : state) {
    const auto start = Clock::now();
    setup.StartAndWaitUntilRunning();
    state.SetIterationTime(Seconds(Clock::now() - start));
    setup.StopAndWaitForUi();
  }
}
BENCHMARK(BM_StartVpnToEngineRunning)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_StopVpnToUiMessage(benchmark::State& state) {
  Setup setup;
  for (auto _ : state) {
    setup.StartAndWaitUntilRunning();
    const auto start = Clock::now();
    setup.StopAndWaitForUi();
    state.SetIterationTime(Seconds(Clock::now() - start));
  }
}
BENCHMARK(BM_StopVpnToUiMessage)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
