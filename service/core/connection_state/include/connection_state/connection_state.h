// The service's one connection: which tunnel StartVpn brought up, and the lock that keeps
// StartVpn, StopVpn and ReloadVpn apart. The leaf engine thread clears the state without the
// lock when its tunnel ends, which is why the state is atomic.
#pragma once

#include <atomic>
#include <mutex>

// Values of ConnectionState.
inline constexpr int kConnectionNone = 0;
inline constexpr int kConnectionWireGuard = 1;
inline constexpr int kConnectionLeaf = 2;

// 0 no tunnel, 1 a WireGuard tunnel was started, 2 a leaf tunnel was started.
extern std::atomic<int> ConnectionState;

// Held by StartVpn, StopVpn and ReloadVpn for their whole run. Lock order: taken before any
// other lock of the service (the WireGuard session mutex); never taken while holding one.
extern std::mutex ConnectionMutex;
