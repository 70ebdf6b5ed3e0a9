#include "connection_state/connection_state.h"

// The state is constant-initialised, so it is usable from any static constructor or thread.
// The mutex is not constinit: with the Windows threading runtime its constructor is not constexpr.
constinit std::atomic<int> ConnectionState{kConnectionNone};
std::mutex ConnectionMutex;
