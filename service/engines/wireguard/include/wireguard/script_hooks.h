// WireGuard configuration texts may carry shell commands (PreUp, PostUp, PreDown, PostDown) that
// wg-quick.exe would run as the service's account, LocalSystem. The service refuses such texts.
#pragma once

#include <string_view>

namespace Tamrel::vpn::wireguard {

// True when a line of `text`, with any '#' comment cut off, names PreUp, PostUp, PreDown or
// PostDown as its key in any letter case and whatever blanks or other marks lie between the
// letters. Lines end at LF, CR, VT or FF; the key is all before the first '=' (the whole line
// without one), so every reading that a configuration parser could make of it is covered.
bool HoldsScriptHooks(std::string_view text);

}  // namespace Tamrel::vpn::wireguard
