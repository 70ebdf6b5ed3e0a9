// State query of a Windows service by name, for the callout driver "Redirex" and for the
// WireGuard tunnel service.
#pragma once

#include "win/svc.h"
#include "win/windows.h"

// The answer with state and error apart: an error number such as 4 (ERROR_TOO_MANY_OPEN_FILES)
// must never be taken for SERVICE_RUNNING.
struct ServiceStateQuery {
  DWORD error = ERROR_SUCCESS;  // the manager, the service or the query failed with this
  DWORD state = 0;              // 1 SERVICE_STOPPED .. 7 SERVICE_PAUSED when error is 0

  bool Is(DWORD wanted) const { return error == ERROR_SUCCESS && state == wanted; }
  // The one value of QueryServiceState: the state, or the error.
  int Value() const { return static_cast<int>(error == ERROR_SUCCESS ? state : error); }
  // The value for callers that read 4 as running: an error numbered 4 becomes 31
  // (ERROR_GEN_FAILURE), every other state or error stays as Value() gives it.
  int Answer() const {
    return error == static_cast<DWORD>(SERVICE_RUNNING) ? static_cast<int>(ERROR_GEN_FAILURE)
                                                        : Value();
  }
};

// Opens the manager and the service with all access and queries its status. Open and query
// failures of the service are printed on standard output.
ServiceStateQuery QueryServiceStateOf(const wchar_t* service_name);

// Writes the service's current state (1 SERVICE_STOPPED .. 7 SERVICE_PAUSED) to *out, or the
// Windows error number when the manager or the service cannot be opened or queried. States
// and errors share the one value; callers compare it only with 1, 4 (SERVICE_RUNNING) and
// 1060 (ERROR_SERVICE_DOES_NOT_EXIST). Callers inside the service use QueryServiceStateOf.
void QueryServiceState(const wchar_t* service_name, int* out);
