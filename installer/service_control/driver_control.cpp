#include "installer/driver_control.h"

#include <cstdio>

#include "installer/sc_handle.h"
#include "win/svc.h"

extern "C" int StartDriver(const wchar_t* service_name) {
  installer::ScHandle manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS));
  if (!manager) return 0;
  installer::ScHandle service(OpenServiceW(manager.get(), service_name, SERVICE_ALL_ACCESS));
  if (!service) return 0;
  if (StartServiceW(service.get(), 0, nullptr)) return 1;
  return GetLastError() == ERROR_SERVICE_ALREADY_RUNNING ? 1 : 0;
}

extern "C" int StopDriver(const wchar_t* service_name) {
  installer::ScHandle manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS));
  if (!manager) return 0;
  installer::ScHandle service(OpenServiceW(manager.get(), service_name, SERVICE_ALL_ACCESS));
  if (!service) {
    std::printf("OpenService failed!  Error = %d \n", static_cast<int>(GetLastError()));
    return 0;
  }
  SERVICE_STATUS status{};
  if (!ControlService(service.get(), SERVICE_CONTROL_STOP, &status)) {
    std::printf("ControlService failed!  Error = %d \n", static_cast<int>(GetLastError()));
    return 0;
  }
  return 1;
}
