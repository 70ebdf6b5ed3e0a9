// The pause between the stop-pending polls of UninstallService, replaceable so that tests of
// the bounded wait need not wait.
#pragma once

#include "win/windows.h"

namespace caldrix {

inline constexpr int kStopPollLimit = 30;
inline constexpr DWORD kStopPollMilliseconds = 1000;

using Sleeper = void (*)(DWORD milliseconds);
// Sleep unless replaced; returns the previous one.
Sleeper SetStopPollSleeper(Sleeper sleeper);
void SleepBetweenStopPolls(DWORD milliseconds);

}  // namespace caldrix
