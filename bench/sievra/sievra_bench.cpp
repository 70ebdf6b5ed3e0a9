// Creating and bulk-deleting many filters through Sievra on the simulated engine.
// Figures are per filter: the whole batch's time divided by its size.
#include <stdexcept>

#include <benchmark/benchmark.h>

#include "sievra/sievra.h"
#include "winsim/testing/fresh_machine.h"

namespace {

// Each benchmark iteration builds its own fresh machine, so these fixed keys name a new provider
// and sublayer each time and never meet ones left by an earlier iteration.
constexpr GUID kProviderKey = {0xbe4c0001, 0x2222, 0x4b4b, {1, 2, 3, 4, 5, 6, 7, 8}};
constexpr GUID kSublayerKey = {0xbe4c0002, 0x2222, 0x4b4b, {1, 2, 3, 4, 5, 6, 7, 8}};

// The returned struct only points at `name` and does not own it, so the caller's string must
// outlive every use; the string literals passed here have static storage.
FWPM_DISPLAY_DATA0 Display(const wchar_t* name) {
  FWPM_DISPLAY_DATA0 display{};
  display.name = const_cast<wchar_t*>(name);
  return display;
}

// One machine and session per run; persistent filters go through a plain session.
class Engine {
 public:
  // A nonzero return from either session call means failure; `persistent` picks a plain session,
  // so that provider, sublayer and filters are all created as persistent objects.
  explicit Engine(bool persistent) : persistent_(persistent) {
    if (persistent ? SievraCreateSession(&engine_) : SievraCreateDynamicSession(&engine_)) {
      throw std::runtime_error("no engine");
    }
    const FWPM_DISPLAY_DATA0 provider = Display(L"bench provider");
    const FWPM_DISPLAY_DATA0 sublayer = Display(L"bench sublayer");
    GUID providerKey = kProviderKey, sublayerKey = kSublayerKey;
    // The sublayer names kProviderKey as its provider, so the provider must exist first; the
    // session is destroyed here because a constructor that throws never reaches the destructor.
    if (SievraCreateProvider(engine_, &provider, persistent, &providerKey) != 0 ||
        SievraCreateSublayer(engine_, &kProviderKey, &sublayer, 1, persistent, &sublayerKey) != 0) {
      SievraDestroySession(engine_);
      throw std::runtime_error("no provider");
    }
  }
  ~Engine() { SievraDestroySession(engine_); }

  // Filter i gets remote UDP port i through a UINT16 cast, so ports stay distinct only up to 65536
  // filters; the largest batch here is 10000.
  void CreateFilters(benchmark::State& state, int count) {
    const FWPM_DISPLAY_DATA0 display = Display(L"bench filter");
    for (int i = 0; i < count; ++i) {
      GUID key{};
      if (SievraCreateRemoteUDPPortFilter(engine_, &kProviderKey, &kSublayerKey, &display, 2, 0, 1,
                                          static_cast<UINT16>(i), persistent_, &key) != 0) {
        // Stops the batch early and marks the run as errored; the filters already added stay in
        // the session.
        state.SkipWithError("filter add failed");
        return;
      }
    }
  }

  // The remaining count is checked even after a failed delete, so a partial delete is reported on
  // its own as well.
  void DeleteFilters(benchmark::State& state) {
    if (SievraDestroySublayerFilters(engine_, &kProviderKey, &kSublayerKey) != 0) {
      state.SkipWithError("bulk delete failed");
    }
    UINT32 left = 0;
    SievraGetSublayerFilterCount(engine_, &kProviderKey, &kSublayerKey, &left);
    if (left != 0) state.SkipWithError("filters left after the bulk delete");
  }

 private:
  bool persistent_;
  HANDLE engine_ = nullptr;
};

// kIsRate divides the value by the elapsed time and kInvert flips the result into seconds per
// filter: 1000 filters in one iteration taking 0.5 s give 0.0005 s.
void PerFilter(benchmark::State& state, int count) {
  state.counters["filters"] = count;
  state.counters["per_filter"] =
      benchmark::Counter(static_cast<double>(count) * static_cast<double>(state.iterations()),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// range(0) is the persistence flag and range(1) the batch size; only CreateFilters is timed,
// because the inner block's machine and engine are built and destroyed while timing is paused.
void BM_CreateFilters(benchmark::State& state) {
  const bool persistent = state.range(0) != 0;
  const int count = static_cast<int>(state.range(1));
  for (auto _ : state) {
    state.PauseTiming();
    {
      // The engine is declared after the machine, so its session is destroyed before the machine
      // goes away.
      winsim::testing::FreshMachine machine;
      Engine engine(persistent);
      state.ResumeTiming();
      engine.CreateFilters(state, count);
      state.PauseTiming();
    }
    state.ResumeTiming();
  }
  PerFilter(state, count);
}

// The filters are created while timing is paused, so only the bulk delete and the count check are
// timed.
void BM_BulkDeleteFilters(benchmark::State& state) {
  const bool persistent = state.range(0) != 0;
  const int count = static_cast<int>(state.range(1));
  for (auto _ : state) {
    state.PauseTiming();
    {
      winsim::testing::FreshMachine machine;
      Engine engine(persistent);
      engine.CreateFilters(state, count);
      state.ResumeTiming();
      engine.DeleteFilters(state);
      state.PauseTiming();
    }
    state.ResumeTiming();
  }
  PerFilter(state, count);
}

// Arguments: {0 dynamic session or 1 persistent filters through a plain session, filters}.
// The simulated engine rewrites its persistent document on every change, so persistent runs
// grow with the square of the count; they use smaller batches.
void Batches(benchmark::internal::Benchmark* b) {
  // Iterations(1) makes each figure a single batch, so per_filter is that batch's time divided by
  // its count.
  b->Args({0, 10000})->Args({1, 500})->Args({1, 1000})->Args({1, 2000});
  b->Unit(benchmark::kMillisecond)->Iterations(1);
}
BENCHMARK(BM_CreateFilters)->Apply(Batches);
BENCHMARK(BM_BulkDeleteFilters)->Apply(Batches);

}  // namespace

BENCHMARK_MAIN();
