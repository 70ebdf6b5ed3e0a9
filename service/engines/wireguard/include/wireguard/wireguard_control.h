// Control of the WireGuard tunnel, which runs as a Windows service of its own and is brought
// up and down through wg-quick.exe.
#pragma once

#include <string>

namespace Tamrel::vpn::wireguard {

// Writes the configuration file and starts the tool for "up"; remembers the session id for the
// stop report. 0 tool started; 2 configuration file not written; -1 tool not started;
// ERROR_NOT_SUPPORTED (50) while this build carries no WireGuard control.
int WireGuardConnect(std::string config, std::string session_id);

// Takes the WireGuard tunnel down. 0 when the tool ran, -1 when it could not be started;
// ERROR_NOT_SUPPORTED (50) while this build carries no WireGuard control.
int WireGuardDisconnect();

}  // namespace Tamrel::vpn::wireguard
