#include "split_tunnel/query_service_state.h"

#include <cstdio>

#include "installer/sc_handle.h"
#include "win/svc.h"

ServiceStateQuery QueryServiceStateOf(const wchar_t* service_name) {
  ServiceStateQuery answer;
  installer::ScHandle manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS));
  if (!manager) {
    answer.error = GetLastError();
    return answer;
  }
  installer::ScHandle service(OpenServiceW(manager.get(), service_name, SERVICE_ALL_ACCESS));
  if (!service) {
    answer.error = GetLastError();
    std::printf("OpenService failed!  Error = %d \n", static_cast<int>(answer.error));
    return answer;
  }
  SERVICE_STATUS status{};
  if (!QueryServiceStatus(service.get(), &status)) {
    answer.error = GetLastError();
    std::printf("QueryServiceStatus failed!  Error = %d \n", static_cast<int>(answer.error));
    return answer;
  }
  answer.state = status.dwCurrentState;
  return answer;
}

void QueryServiceState(const wchar_t* service_name, int* out) {
  *out = QueryServiceStateOf(service_name).Value();
}
