// Moves the calling thread (and every thread and process it starts afterwards) into a network
// namespace of its own with loopback up, so a test can make echo requests go unanswered without
// touching the host's network. Needs root; ctest runs each test case in a process of its own.
#pragma once

#include <string>

namespace winsim::testing {

// True when the namespace is made; otherwise false and `why` says what was missing.
bool EnterOwnNetworkNamespace(std::string& why);

// In the caller's namespace: the kernel stops answering echo requests (false when it could not).
bool IgnoreEchoRequests();

}  // namespace winsim::testing
