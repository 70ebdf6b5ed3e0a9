#pragma once

#include <atomic>
#include <chrono>
#include <ctime>

#include "plog/Detail/FuncName.h"
#include "plog/Detail/Utf8.h"

#ifdef _WIN32
// Declared here rather than through <windows.h>, so that including a log header does not decide
// the including file's Windows macros for it.
extern "C" __declspec(dllimport) unsigned long __stdcall GetCurrentThreadId(void);
#else
#include <unistd.h>
#endif

namespace plog {
namespace util {

// The character type of file names the library takes natively.
#ifdef _WIN32
using nchar = wchar_t;
#else
using nchar = char;
#endif

struct Time {
  std::time_t time;
  unsigned short millitm;
};

}  // namespace util

namespace detail {

// Set only by tests (plog_testing/hooks.h), so they can assert lines byte for byte.
inline std::atomic<const util::Time*> fixedTime{nullptr};
inline std::atomic<const unsigned int*> fixedTid{nullptr};

}  // namespace detail

namespace util {

inline Time now() {
  if (const Time* fixed = detail::fixedTime.load(std::memory_order_acquire)) return *fixed;
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
  return Time{static_cast<std::time_t>(ms / 1000), static_cast<unsigned short>(ms % 1000)};
}

inline unsigned int gettid() {
  if (const unsigned int* fixed = detail::fixedTid.load(std::memory_order_acquire)) return *fixed;
#ifdef _WIN32
  return static_cast<unsigned int>(::GetCurrentThreadId());
#else
  // One system call per thread, not per record.
  thread_local const unsigned int tid = static_cast<unsigned int>(::gettid());
  return tid;
#endif
}

inline void localtime_s(std::tm* t, const std::time_t* time) {
#ifdef _WIN32
  ::localtime_s(t, time);
#else
  ::localtime_r(time, t);
#endif
}

}  // namespace util
}  // namespace plog
