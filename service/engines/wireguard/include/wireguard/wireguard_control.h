// Control of the WireGuard tunnel, which runs as the Windows service
// "WireGuardTunnel$ORVANE-WireGuard" and is brought up and down through wg-quick.exe, which lies
// beside the service executable.
#pragma once

#include <string>

namespace Tamrel::vpn::wireguard {

// Writes <data folder>\Connection\ORVANE-WireGuard.conf (protected), runs wg-quick.exe "up" on
// it (waiting at most 5000 ms for its exit code) and remembers the session id for the stop
// report. 0 tool started (and ended with 0, or still running after the wait); 87 the text holds
// PreUp, PostUp, PreDown or PostDown (nothing written or started); 2 configuration file not
// written; -1 tool not started; 1066 the tool ended with a failure within the wait. On any
// failure the session id keeps its value.
int WireGuardConnect(std::string config, std::string session_id);

// Runs wg-quick.exe "down" (waiting at most 5000 ms), then reports the stop to the user
// interface as message id 2 with the stored session id (empty when none) and clears it.
// 0 tool run; -1 tool not started (no message, the session id kept).
int WireGuardDisconnect();

// The same two with the folder that holds wg-quick.exe given, as a Windows path.
int WireGuardConnect(std::string config, std::string session_id, const std::wstring& tool_folder);
int WireGuardDisconnect(const std::wstring& tool_folder);

// Sends UI message id 2 with `session_id`, logging the outcome. The caller has taken the id out
// of WireGuardSessionId: no lock is held across the call.
void CbWireguardDisconnect(std::string session_id);

// The static initialiser of WireGuardSessionId and WireGuardSessionMutex.
void WireGuardSessionGlobalsInit();

// A copy of WireGuardSessionId, read under its mutex.
std::string CurrentWireGuardSessionId();

}  // namespace Tamrel::vpn::wireguard
