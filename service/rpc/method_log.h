// Log lines that a method of VpnServiceImpl writes through a helper of its own: they name the
// method, not the helper.
#pragma once

#include "text/named_log.h"

// `function`: the method's qualified name, e.g. "VpnServiceImpl::StartVpn".
#define METHOD_LOG(function, severity) NAMED_LOG(function, severity)
