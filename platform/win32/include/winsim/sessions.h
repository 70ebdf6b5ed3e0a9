// Test hooks for the simulated machine's Remote Desktop Services sessions (product code uses
// the WTS API in win/wts.h only).
//
// The sessions live in the machine document "sessions", shared by every process of a run.
// A machine that was never set has session 0 (services, no user, disconnected) and the
// console session 1 with the interactive user "User" logged on and active. Setting a session
// with a user logs that user on: the user's profile folders are made.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace winsim::sessions {

inline constexpr std::uint32_t kNoConsoleSession = 0xFFFFFFFFu;

struct Session {
  std::uint32_t id = 0;
  std::string station;  // window station name, e.g. "Console", "RDP-Tcp#0"
  int state = 0;        // a WTS_CONNECTSTATE_CLASS value (0 WTSActive, 4 WTSDisconnected, ...)
  std::string user;     // empty: nobody is logged on in the session
  bool operator==(const Session&) const = default;
};

// Replaces every session; the console is attached to `console_session_id` (kNoConsoleSession:
// to none). The sessions keep the given order, which WTSEnumerateSessionsW reports.
void SetSessions(std::uint32_t console_session_id, const std::vector<Session>& sessions);
std::vector<Session> ListSessions();
std::uint32_t ConsoleSessionId();

}  // namespace winsim::sessions
