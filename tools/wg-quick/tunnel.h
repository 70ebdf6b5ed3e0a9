// What the tool does with a tunnel: "up" registers and starts its tunnel service, "down" stops
// and deletes it, and the tunnel service itself holds the tunnel's adapter while it runs.
#pragma once

#include <string>

namespace wg_quick {

// Exit codes, as the tool's: 0 done, 1 anything went wrong (the reason on standard error).
inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;

// `config_path` is a Windows path: "<name>.conf", relative to the current folder or full.
int Up(const std::wstring& config_path);
int Down(const std::wstring& config_path);
// The body of the tunnel service "WireGuardTunnel$<name>", run by the service manager.
int RunTunnelService(const std::wstring& config_path);

}  // namespace wg_quick
