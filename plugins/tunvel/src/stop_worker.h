// The stopVpn worker: the bridge's StopVpn blocks until the service has ended the tunnel, so it
// runs off the platform thread.
#pragma once

#include <functional>

namespace vpn {

// Starts `body` on a detached thread; false when no thread could be made. (Its own unit, so that
// tests can link one that fails.)
bool StartDetachedThread(std::function<void()> body);

// Calls the bridge's StopVpn and logs its outcome.
void StopVpnWorker();

// Starts a StopVpnWorker; false when its thread could not be started. Workers still running
// when the library goes are waited for, so that none runs in unloaded code.
bool StartStopVpnWorker();

}  // namespace vpn
