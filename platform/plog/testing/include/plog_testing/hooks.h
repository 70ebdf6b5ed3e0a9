#pragma once

// Test-only control over what a record stamps: the clock and the thread id. Only one of each may
// be active at a time; it applies to records made on every thread while it lives.

#include <ctime>

#include "plog/Util.h"

namespace plog_testing {

class ScopedClock {
 public:
  ScopedClock(std::time_t time, unsigned short millitm) : m_time{time, millitm} {
    plog::detail::fixedTime.store(&m_time, std::memory_order_release);
  }
  ~ScopedClock() { plog::detail::fixedTime.store(nullptr, std::memory_order_release); }
  ScopedClock(const ScopedClock&) = delete;
  ScopedClock& operator=(const ScopedClock&) = delete;

 private:
  const plog::util::Time m_time;
};

class ScopedThreadId {
 public:
  explicit ScopedThreadId(unsigned int tid) : m_tid(tid) {
    plog::detail::fixedTid.store(&m_tid, std::memory_order_release);
  }
  ~ScopedThreadId() { plog::detail::fixedTid.store(nullptr, std::memory_order_release); }
  ScopedThreadId(const ScopedThreadId&) = delete;
  ScopedThreadId& operator=(const ScopedThreadId&) = delete;

 private:
  const unsigned int m_tid;
};

}  // namespace plog_testing
