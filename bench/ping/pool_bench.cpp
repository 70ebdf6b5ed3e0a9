// threadpool11::pool against a mutex + condition variable + deque pool: tasks through the pool
// (empty, and about 1 us of work) from 1 and 8 producers, and making and destroying a pool.
#include <benchmark/benchmark.h>

#include <chrono>
#include <future>
#include <thread>
#include <vector>

#include "mutex_pool.h"
#include "threadpool11/pool.h"

namespace {

constexpr int kTasksPerIteration = 1024;

void Spin1us() {
  const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(1);
  while (std::chrono::steady_clock::now() < until) {
  }
}

// Args: producers, work (0 empty, 1 about a microsecond).
template <typename Pool>
void BM_Tasks(benchmark::State& state) {
  const int producers = static_cast<int>(state.range(0));
  const bool work = state.range(1) != 0;
  Pool pool;
  for (auto _ : state) {
    std::vector<std::thread> threads;
    for (int p = 0; p < producers; ++p) {
      threads.emplace_back([&] {
        std::vector<std::future<void>> futures;
        futures.reserve(kTasksPerIteration / producers);
        for (int i = 0; i < kTasksPerIteration / producers; ++i) {
          futures.push_back(work ? pool.submit_work(0, Spin1us) : pool.submit_work(0, [] {}));
        }
        for (auto& future : futures) future.wait();
      });
    }
    for (auto& thread : threads) thread.join();
  }
  state.SetItemsProcessed(state.iterations() * kTasksPerIteration);
}

template <typename Pool>
void BM_CreateDestroy(benchmark::State& state) {
  for (auto _ : state) {
    Pool pool;
    benchmark::DoNotOptimize(&pool);
  }
}

void TaskArgs(benchmark::internal::Benchmark* b) {
  b->ArgNames({"producers", "work_1us"});
  for (int producers : {1, 8})
    for (int work : {0, 1}) b->Args({producers, work});
  b->UseRealTime();
}

BENCHMARK(BM_Tasks<threadpool11::pool>)->Apply(TaskArgs);
BENCHMARK(BM_Tasks<bench_ping::MutexPool>)->Apply(TaskArgs);
BENCHMARK(BM_CreateDestroy<threadpool11::pool>)->UseRealTime();
BENCHMARK(BM_CreateDestroy<bench_ping::MutexPool>)->UseRealTime();

}  // namespace
