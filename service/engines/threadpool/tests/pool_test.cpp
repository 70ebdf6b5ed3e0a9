#include "threadpool11/pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <new>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <vector>

namespace {

using threadpool11::pool;

constexpr int kWork = 0;

enum class Failure { kSystem, kMemory };

// A starter that starts the first `allowed` threads and then fails as the system would: no
// thread left, or no memory for the thread's state.
pool::thread_starter FailAfter(int allowed, std::shared_ptr<std::atomic<int>> started,
                               Failure failure = Failure::kSystem) {
  return [allowed, started, failure](std::function<void()> routine) {
    if (started->load() >= allowed) {
      if (failure == Failure::kMemory) throw std::bad_alloc();
      throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    }
    ++*started;
    return std::thread(std::move(routine));
  };
}

TEST(Pool, IdlePoolStartsSixteenWorkersAndStopsThemAll) {
  auto started = std::make_shared<std::atomic<int>>(0);
  {
    pool workers(FailAfter(1000, started));
    EXPECT_EQ(workers.worker_count(), 16u);
  }  // the destructor returns only when all 16 took their stop item
  EXPECT_EQ(started->load(), 16);
}

TEST(Pool, EachFutureIsReadyAfterItsOwnFunctionRan) {
  pool workers;
  std::vector<std::atomic<bool>> done(200);
  std::vector<std::future<void>> futures;
  for (auto& flag : done) futures.push_back(workers.submit_work(kWork, [&flag] { flag = true; }));
  for (std::size_t i = 0; i < futures.size(); ++i) {
    futures[i].get();
    EXPECT_TRUE(done[i].load()) << i;
  }
}

TEST(Pool, OneWorkerRunsItemsInQueueOrderAndStopsAfterThoseBeforeItsStopItem) {
  pool workers;
  workers.decrease_worker_count(15, pool::method_t::sync);
  ASSERT_EQ(workers.worker_count(), 1u);
  std::mutex mutex;
  std::vector<int> order;
  for (int i = 0; i < 100; ++i) {
    workers.submit_work(kWork, [&, i] {
      std::lock_guard<std::mutex> lock(mutex);
      order.push_back(i);
    });
  }
  workers.decrease_worker_count(1, pool::method_t::sync);  // queued behind the 100
  EXPECT_EQ(workers.worker_count(), 0u);
  std::lock_guard<std::mutex> lock(mutex);
  ASSERT_EQ(order.size(), 100u);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(order[i], i);
}

TEST(Pool, ThrowingTaskStoresItsExceptionAndThePoolGoesOn) {
  // Outlives the pool: the last reference to a stored exception is then never a worker's.
  std::exception_ptr caught;
  pool workers;
  auto thrown = workers.submit_work(kWork, [] { throw std::runtime_error("task failed"); });
  auto empty = workers.submit_work(kWork, std::function<void()>());
  try {
    thrown.get();
    ADD_FAILURE() << "no exception";
  } catch (const std::runtime_error&) {
    caught = std::current_exception();
  }
  EXPECT_THROW(empty.get(), std::bad_function_call);
  std::atomic<int> ran{0};
  std::vector<std::future<void>> after;
  for (int i = 0; i < 32; ++i) after.push_back(workers.submit_work(kWork, [&] { ++ran; }));
  for (auto& future : after) future.get();
  EXPECT_EQ(ran.load(), 32);  // all 16 workers still serve
  workers.decrease_worker_count(16, pool::method_t::sync);
  try {
    std::rethrow_exception(caught);
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "task failed");
  }
}

// Whatever the start fails with, the workers that did start serve and are stopped.
TEST(Pool, WorkersThatCouldNotStartAreNotWaitedForWhateverTheFailure) {
  for (const Failure failure : {Failure::kSystem, Failure::kMemory}) {
    SCOPED_TRACE(failure == Failure::kSystem ? "system error" : "out of memory");
    auto started = std::make_shared<std::atomic<int>>(0);
    {
      pool workers(FailAfter(5, started, failure));
      EXPECT_EQ(workers.worker_count(), 5u);
      std::atomic<int> ran{0};
      std::vector<std::future<void>> futures;
      for (int i = 0; i < 50; ++i) futures.push_back(workers.submit_work(kWork, [&] { ++ran; }));
      for (auto& future : futures) future.get();
      EXPECT_EQ(ran.load(), 50);
    }  // would hang for the 11 missing workers if they were counted
    EXPECT_EQ(started->load(), 5);
  }
}

TEST(Pool, NoWorkerAtAllFailsConstructionWithTheStartsOwnError) {
  auto started = std::make_shared<std::atomic<int>>(0);
  try {
    pool workers(FailAfter(0, started));
    FAIL() << "constructed without workers";
  } catch (const std::system_error& e) {
    EXPECT_EQ(e.code(), std::errc::resource_unavailable_try_again);
  }
  EXPECT_THROW(pool(FailAfter(0, started, Failure::kMemory)), std::bad_alloc);
}

TEST(Pool, AddWorkersStartsSixteenMoreThatAllServe) {
  pool workers;
  workers.add_workers();
  EXPECT_EQ(workers.worker_count(), 32u);
  // 32 tasks that each wait until all 32 run at once: only 32 workers can finish them.
  std::atomic<int> waiting{0};
  std::vector<std::future<void>> futures;
  for (int i = 0; i < 32; ++i) {
    futures.push_back(workers.submit_work(kWork, [&] {
      ++waiting;
      while (waiting.load() < 32) std::this_thread::yield();
    }));
  }
  for (auto& future : futures) future.get();
  EXPECT_EQ(waiting.load(), 32);
}

// Several producers post at once into pools that are made and destroyed round after round; every
// task runs exactly once and its future is ready.
TEST(Pool, ManyProducersOverManyRounds) {
  constexpr int kProducers = 8;
  constexpr int kPerProducer = 2000;
  for (int round = 0; round < 15; ++round) {
    std::vector<std::atomic<int>> runs(kProducers * kPerProducer);
    {
      pool workers;
      std::vector<std::thread> producers;
      for (int p = 0; p < kProducers; ++p) {
        producers.emplace_back([&, p] {
          std::vector<std::future<void>> futures;
          futures.reserve(kPerProducer);
          for (int i = 0; i < kPerProducer; ++i) {
            std::atomic<int>& slot = runs[p * kPerProducer + i];
            futures.push_back(workers.submit_work(kWork, [&slot] { slot.fetch_add(1); }));
          }
          for (auto& future : futures) future.get();
        });
      }
      for (auto& thread : producers) thread.join();
    }
    for (std::size_t i = 0; i < runs.size(); ++i) ASSERT_EQ(runs[i].load(), 1) << i;
  }
}

}  // namespace
