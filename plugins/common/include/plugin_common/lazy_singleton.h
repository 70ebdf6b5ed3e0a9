// LazySingleton<T>: one T per process, made on first use under a per-type mutex, never deleted.
#pragma once

#include <atomic>
#include <mutex>

template <typename T>
class LazySingleton {
 public:
  virtual ~LazySingleton() = default;

  static T* Instance() {
    T* instance = instance_.load(std::memory_order_acquire);
    if (instance != nullptr) return instance;
    std::lock_guard lock(mutex_);
    instance = instance_.load(std::memory_order_relaxed);
    if (instance == nullptr) {
      instance = new T();  // lives to the end of the process
      instance_.store(instance, std::memory_order_release);
    }
    return instance;
  }

 protected:
  LazySingleton() = default;
  LazySingleton(const LazySingleton&) = delete;
  LazySingleton& operator=(const LazySingleton&) = delete;

 private:
  static inline std::atomic<T*> instance_{nullptr};
  static inline std::mutex mutex_;
};
