// State query of a Windows service by name, for the callout driver "Redirex" and for the
// WireGuard tunnel service.
#pragma once

// Writes the service's current state (1 SERVICE_STOPPED .. 7 SERVICE_PAUSED) to *out, or the
// Windows error number when the manager or the service cannot be opened or queried. States
// and errors share the one value; callers compare it only with 1, 4 (SERVICE_RUNNING) and
// 1060 (ERROR_SERVICE_DOES_NOT_EXIST). Open and query failures of the service are printed on
// standard output.
void QueryServiceState(const wchar_t* service_name, int* out);
