// InstallDriver, UninstallDriver and QueryDriverStatus: the callout driver's kernel service.
// StartDriver and StopDriver are the routines the service shares (installer/service_control).
#include <cstdio>

#include "caldrix/caldrix.h"
#include "installer/sc_handle.h"
#include "win/svc.h"

namespace {

using installer::ScHandle;

int PrintFailure(const char* format) {
  std::printf(format, static_cast<int>(GetLastError()));
  return 0;
}

}  // namespace

extern "C" int __cdecl InstallDriver(const wchar_t* service_name, const wchar_t* display_name,
                                     const wchar_t* binary_path) {
  if (service_name == nullptr || display_name == nullptr || binary_path == nullptr) return 0;
  ScHandle manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS));
  if (!manager) return 0;
  ScHandle service(OpenServiceW(manager.get(), service_name, SERVICE_ALL_ACCESS));
  if (service) {
    return ChangeServiceConfigW(service.get(), SERVICE_NO_CHANGE, SERVICE_NO_CHANGE,
                                SERVICE_NO_CHANGE, binary_path, nullptr, nullptr, nullptr, nullptr,
                                nullptr, nullptr)
               ? 1
               : 0;
  }
  if (GetLastError() != ERROR_SERVICE_DOES_NOT_EXIST) return 0;
  ScHandle created(CreateServiceW(manager.get(), service_name, display_name, SERVICE_ALL_ACCESS,
                                  SERVICE_KERNEL_DRIVER, SERVICE_DEMAND_START, SERVICE_ERROR_NORMAL,
                                  binary_path, L"NDIS", nullptr, L"TCPIP\0", nullptr, nullptr));
  return created ? 1 : 0;
}

extern "C" int __cdecl UninstallDriver(const wchar_t* service_name) {
  ScHandle manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS));
  if (!manager) return 0;
  ScHandle service(OpenServiceW(manager.get(), service_name, SERVICE_ALL_ACCESS));
  if (!service) {
    const DWORD error = GetLastError();
    std::printf("OpenService failed!  Error = %d \n", static_cast<int>(error));
    return error == ERROR_SERVICE_DOES_NOT_EXIST ? 1 : 0;
  }
  if (!DeleteService(service.get())) return PrintFailure("DeleteService failed!  Error = %d \n");
  return 1;
}

extern "C" int __cdecl QueryDriverStatus(const wchar_t* service_name, DWORD* state) {
  if (state == nullptr) return 0;
  ScHandle manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS));
  if (!manager) return 0;
  ScHandle service(OpenServiceW(manager.get(), service_name, SERVICE_ALL_ACCESS));
  if (!service) return PrintFailure("OpenService failed!  Error = %d \n");
  SERVICE_STATUS status{};
  if (!QueryServiceStatus(service.get(), &status)) {
    return PrintFailure("QueryServiceStatus failed!  Error = %d \n");
  }
  *state = status.dwCurrentState;
  return 1;
}
