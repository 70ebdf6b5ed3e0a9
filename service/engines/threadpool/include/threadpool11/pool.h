// A fixed set of detached worker threads running posted functions from a lock-free queue. Idle
// workers sleep on a condition variable; the pool stops them by posting one stop item per worker
// and waiting until each has been taken.
//
// A task that throws does not end the process: its exception is stored in its future.
// A worker thread that cannot be started is not counted, so stopping never waits for it.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <thread>

#include "threadpool11/work_queue.h"

namespace threadpool11 {

class alignas(64) pool {
 public:
  enum class method_t {
    sync,   // stop and wait for the stopped workers
    async,  // the same: the pool always waits, so no worker outlives the data it reads
  };

  // Starts a thread running the given routine; throws std::system_error when it cannot.
  using thread_starter = std::function<std::thread(std::function<void()>)>;

  static constexpr std::uint64_t kWorkersPerBatch = 16;

  // Starts 16 workers. Throws what the first failed start threw (std::system_error,
  // std::bad_alloc) when not one worker started.
  pool();
  // As pool(), with the thread start replaced (tests make it fail).
  explicit pool(thread_starter start_thread);
  ~pool();
  pool(const pool&) = delete;
  pool& operator=(const pool&) = delete;

  // Posts a function; the future becomes ready after it has run, or holds what it threw.
  std::future<void> submit_work(int kind, std::function<void()> function);
  // Stops up to `count` workers (the largest value: all) and waits until each has taken its
  // stop item.
  void decrease_worker_count(std::uint64_t count, method_t method);
  // Starts up to 16 more workers; only those that started are counted. Throws what the start
  // threw when not one could be started.
  void add_workers();

  std::uint64_t worker_count() const { return worker_count_; }

 private:
  void push_work(std::unique_ptr<work_item> item);
  static void worker_routine(pool* self);
  static void run_and_fulfil(const std::shared_ptr<std::promise<void>>& promise,
                             const std::function<void()>& function);
  static void delete_work_item(work_item* item);

  std::uint64_t worker_count_ = 0;  // changed only by the owning thread
  std::mutex mutex_;
  std::condition_variable wake_;
  work_queue queue_;
  alignas(64) std::atomic<std::uint64_t> queued_{0};  // wake-up hint; may wrap below zero briefly
  thread_starter start_thread_;
};

}  // namespace threadpool11
