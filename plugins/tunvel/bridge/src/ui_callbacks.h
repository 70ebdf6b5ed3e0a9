// The plugin's callbacks, registered by kind and called from the call-back server's threads.
#pragma once

#include <string>

namespace orvane_srv {

// Stores the callback of `kind` (null removes it). Returns 0, or 87 for an unknown kind.
int SetUiCallback(int kind, void* callback);

// Call the registered callback; false when none is registered.
bool CallPingResult(const std::string& id, int ping);
bool CallVpnDisconnect(const std::string& session_id);

}  // namespace orvane_srv
