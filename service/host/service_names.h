// Names under which the service is known to the service control manager.
#pragma once

inline constexpr wchar_t kServiceName[] = L"OrvaneService";
inline constexpr wchar_t kServiceDisplayName[] = L"Orvane Service Frame";
// The control handler registers under its own name, not the service's.
inline constexpr wchar_t kCtrlHandlerName[] = L"MonSvc";
