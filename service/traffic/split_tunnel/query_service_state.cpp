#include "split_tunnel/query_service_state.h"

#include <cstdio>

#include "installer/sc_handle.h"
#include "win/svc.h"

void QueryServiceState(const wchar_t* service_name, int* out) {
  installer::ScHandle manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS));
  if (!manager) {
    *out = static_cast<int>(GetLastError());
    return;
  }
  installer::ScHandle service(OpenServiceW(manager.get(), service_name, SERVICE_ALL_ACCESS));
  if (!service) {
    *out = static_cast<int>(GetLastError());
    std::printf("OpenService failed!  Error = %d \n", *out);
    return;
  }
  SERVICE_STATUS status{};
  if (!QueryServiceStatus(service.get(), &status)) {
    *out = static_cast<int>(GetLastError());
    std::printf("QueryServiceStatus failed!  Error = %d \n", *out);
    return;
  }
  *out = static_cast<int>(status.dwCurrentState);
}
