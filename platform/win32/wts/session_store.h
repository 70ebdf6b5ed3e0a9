// The machine's sessions, kept in the machine document "sessions".
#pragma once

#include <cstdint>
#include <vector>

#include "winsim/sessions.h"

namespace winsim::sessions {

struct Snapshot {
  std::uint32_t console = kNoConsoleSession;
  std::vector<Session> sessions;
};

// One consistent read of the document (the defaults of winsim/sessions.h when never set).
Snapshot ReadSnapshot();

}  // namespace winsim::sessions
