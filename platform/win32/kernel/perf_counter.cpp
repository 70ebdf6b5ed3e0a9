// QueryPerformanceCounter at 10 MHz, as current Windows reports it, over CLOCK_MONOTONIC.
#include <time.h>

#include <atomic>

#include "win/windows.h"
#include "winsim/steady_clock.h"

namespace {

constexpr LONGLONG kTicksPerSecond = 10000000;
constexpr LONGLONG kNanosecondsPerTick = 100;

// Negative: running; otherwise the held time in nanoseconds.
std::atomic<LONGLONG> g_held{-1};

}  // namespace

namespace winsim::steady_clock {

void Hold(std::optional<std::chrono::nanoseconds> now) { g_held.store(now ? now->count() : -1); }

void Advance(std::chrono::nanoseconds by) {
  LONGLONG held = g_held.load();
  while (held >= 0 && !g_held.compare_exchange_weak(held, held + by.count())) {
  }
}

}  // namespace winsim::steady_clock

WINSIM_API BOOL WINAPI QueryPerformanceCounter(LARGE_INTEGER* lpPerformanceCount) {
  if (lpPerformanceCount == nullptr) return FALSE;
  LONGLONG ns = g_held.load();
  if (ns < 0) {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    ns = static_cast<LONGLONG>(now.tv_sec) * 1000000000 + now.tv_nsec;
  }
  lpPerformanceCount->QuadPart = ns / kNanosecondsPerTick;
  return TRUE;
}

WINSIM_API BOOL WINAPI QueryPerformanceFrequency(LARGE_INTEGER* lpFrequency) {
  if (lpFrequency == nullptr) return FALSE;
  lpFrequency->QuadPart = kTicksPerSecond;
  return TRUE;
}
