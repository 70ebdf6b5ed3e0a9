// Control of the WireGuard tunnel, which runs as a Windows service of its own and is brought
// up and down through wg-quick.exe.
#pragma once

namespace Tamrel::vpn::wireguard {

// Takes the WireGuard tunnel down. 0 when the tool ran, -1 when it could not be started;
// ERROR_NOT_SUPPORTED (50) while this build carries no WireGuard control.
int WireGuardDisconnect();

}  // namespace Tamrel::vpn::wireguard
