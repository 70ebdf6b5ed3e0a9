#include "rpc/connection_state.h"

// Both are constant-initialised, so they are usable from any static constructor or thread.
constinit std::atomic<int> ConnectionState{kConnectionNone};
constinit std::mutex ConnectionMutex;
