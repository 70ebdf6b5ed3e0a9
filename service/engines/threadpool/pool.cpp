#include "threadpool11/pool.h"

#include <exception>
#include <limits>
#include <system_error>
#include <utility>
#include <vector>

namespace threadpool11 {

namespace {

std::thread StartDetachable(std::function<void()> routine) {
  return std::thread(std::move(routine));
}

}  // namespace

pool::pool() : pool(StartDetachable) {}

pool::pool(thread_starter start_thread) : start_thread_(std::move(start_thread)) {
  // A throw here destroys queue_ on the way out; no worker exists then.
  add_workers();
}

pool::~pool() { decrease_worker_count(std::numeric_limits<std::uint64_t>::max(), method_t::sync); }

void pool::add_workers() {
  std::uint64_t started = 0;
  std::exception_ptr failure;
  for (std::uint64_t i = 0; i < kWorkersPerBatch; ++i) {
    // Out of threads or out of memory alike: the workers already running must stay counted, or
    // the destructor would leave them on a freed queue.
    try {
      start_thread_([this] { worker_routine(this); }).detach();
    } catch (...) {
      failure = std::current_exception();
      break;  // the next start would fail the same way
    }
    ++started;
    ++worker_count_;
  }
  if (started == 0 && failure) std::rethrow_exception(failure);
}

std::future<void> pool::submit_work(int kind, std::function<void()> function) {
  auto promise = std::make_shared<std::promise<void>>();
  std::future<void> future = promise->get_future();
  auto item = std::make_unique<work_item>();
  item->kind = kind;
  item->function = [promise, function = std::move(function)] { run_and_fulfil(promise, function); };
  push_work(std::move(item));
  return future;
}

void pool::push_work(std::unique_ptr<work_item> item) {
  queue_.push(item.get());
  item.release();  // the queue owns it now
  {
    std::lock_guard<std::mutex> lock(mutex_);
    queued_.fetch_add(1);
  }
  wake_.notify_one();
}

void pool::run_and_fulfil(const std::shared_ptr<std::promise<void>>& promise,
                          const std::function<void()>& function) {
  try {
    function();
  } catch (...) {
    promise->set_exception(std::current_exception());
    return;
  }
  promise->set_value();
}

void pool::delete_work_item(work_item* item) { delete item; }

void pool::worker_routine(pool* self) {
  for (;;) {
    work_item* item = nullptr;
    while (self->queue_.pop(item)) {
      self->queued_.fetch_sub(1);
      const bool stop = item->kind == work_item::stop;
      // A stop item's promise is fulfilled here; after that the pool may be gone, so nothing of
      // it is touched again.
      item->function();
      delete_work_item(item);
      if (stop) return;
    }
    std::unique_lock<std::mutex> lock(self->mutex_);
    self->wake_.wait(lock, [self] { return self->queued_.load() != 0; });
  }
}

void pool::decrease_worker_count(std::uint64_t count, method_t) {
  const std::uint64_t n = count < worker_count_ ? count : worker_count_;
  worker_count_ -= n;
  std::vector<std::future<void>> stopped;
  stopped.reserve(n);
  for (std::uint64_t i = 0; i < n; ++i) stopped.push_back(submit_work(work_item::stop, [] {}));
  for (std::future<void>& future : stopped) future.wait();
}

}  // namespace threadpool11
