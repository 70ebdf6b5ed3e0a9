// Test control of the performance counter: held still at a set time, or running (the default).
#pragma once

#include <chrono>
#include <optional>

namespace winsim::steady_clock {

// Holds the counter at `now` (time since an arbitrary origin); nullopt lets it run again.
void Hold(std::optional<std::chrono::nanoseconds> now);
// Moves a held counter on; no effect on a running one.
void Advance(std::chrono::nanoseconds by);

}  // namespace winsim::steady_clock
