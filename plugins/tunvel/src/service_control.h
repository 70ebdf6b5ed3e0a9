// Starting and stopping OrvaneService through the service control manager, with only the
// rights that the installer grants interactive users (connect, start, stop).
#pragma once

#include <string>

#include "win/svc.h"

namespace vpn {

inline constexpr wchar_t kServiceName[] = L"OrvaneService";

// 1 when the start was accepted or the service already runs, else 0.
int StartServiceByName(const std::wstring& name);
// The result of the stop control (non-zero: sent), 0 when the service cannot be opened. Does
// not wait for the service to stop.
BOOL StopServiceByName(const std::wstring& name);

}  // namespace vpn
