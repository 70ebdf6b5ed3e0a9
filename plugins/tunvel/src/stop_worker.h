// The stopVpn worker: the bridge's StopVpn blocks until the service has ended the tunnel, so it
// runs off the platform thread.
#pragma once

#include <chrono>
#include <functional>

namespace vpn {

// Starts `body` on a detached thread; false when no thread could be made. (Its own unit, so that
// tests can link one that fails.)
bool StartDetachedThread(std::function<void()> body);

// Calls the bridge's StopVpn and logs its outcome.
void StopVpnWorker();

// Starts a StopVpnWorker; false when its thread could not be started.
bool StartStopVpnWorker();

// Waits up to `bound` for the running workers to end; true when none runs. Used when the library
// is unloaded, so that no worker is left in unmapped code; never at process exit, where the
// workers' threads are already gone on Windows and a count they hold would never drop.
bool WaitForStopVpnWorkers(std::chrono::milliseconds bound);

// How long an unload waits for workers still waiting on the service.
inline constexpr std::chrono::milliseconds kUnloadWorkerWait{3000};

}  // namespace vpn
