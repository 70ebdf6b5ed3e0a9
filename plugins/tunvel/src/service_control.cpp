#include "service_control.h"

#include <utility>

namespace vpn {
namespace {

class ServiceHandle {
 public:
  explicit ServiceHandle(SC_HANDLE handle) : handle_(handle) {}
  ~ServiceHandle() {
    if (handle_ != nullptr) CloseServiceHandle(handle_);
  }
  ServiceHandle(ServiceHandle&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
  ServiceHandle(const ServiceHandle&) = delete;
  ServiceHandle& operator=(const ServiceHandle&) = delete;

  SC_HANDLE get() const { return handle_; }
  explicit operator bool() const { return handle_ != nullptr; }

 private:
  SC_HANDLE handle_;
};

// The service opened with `access` only; the plugin runs unelevated.
std::pair<ServiceHandle, ServiceHandle> OpenWith(const std::wstring& name, DWORD access) {
  ServiceHandle manager(OpenSCManagerW(nullptr, SERVICES_ACTIVE_DATABASEW, SC_MANAGER_CONNECT));
  SC_HANDLE service = manager ? OpenServiceW(manager.get(), name.c_str(), access) : nullptr;
  return {std::move(manager), ServiceHandle(service)};
}

}  // namespace

int StartServiceByName(const std::wstring& name) {
  auto [manager, service] = OpenWith(name, SERVICE_START);
  if (!service) return 0;
  if (StartServiceW(service.get(), 0, nullptr)) return 1;
  return GetLastError() == ERROR_SERVICE_ALREADY_RUNNING ? 1 : 0;
}

BOOL StopServiceByName(const std::wstring& name) {
  auto [manager, service] = OpenWith(name, SERVICE_STOP);
  if (!service) return FALSE;
  SERVICE_STATUS status = {};
  return ControlService(service.get(), SERVICE_CONTROL_STOP, &status);
}

}  // namespace vpn
