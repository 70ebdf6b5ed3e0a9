// InstallService, UninstallService and ModifyServicePermissions: the own-process service.
#include <atomic>
#include <cstdio>
#include <string>

#include "caldrix/caldrix.h"
#include "installer/sc_handle.h"
#include "uninstall_wait.h"
#include "win/svc.h"

namespace caldrix {
namespace {

void SystemSleep(DWORD milliseconds) { Sleep(milliseconds); }
std::atomic<Sleeper> stop_poll_sleeper{SystemSleep};

}  // namespace

Sleeper SetStopPollSleeper(Sleeper sleeper) { return stop_poll_sleeper.exchange(sleeper); }
void SleepBetweenStopPolls(DWORD milliseconds) { stop_poll_sleeper.load()(milliseconds); }

}  // namespace caldrix

namespace {

using installer::ScHandle;

// Interactive users may start (RP), stop (WP) and query (LC) the service: the last ACE.
constexpr const wchar_t* kServiceSddl =
    L"D:(A;;CCLCSWRPWPDTLOCRRC;;;SY)(A;;CCDCLCSWRPWPDTLOCRSDRCWDWO;;;BA)(A;;CCLCSWLOCRRC;;;IU)(A;;"
    L"CCLCSWLOCRRC;;;SU)(A;;RPWPLC;;;IU)S:(AU;FA;CCDCLCSWRPWPDTLOCRSDRCWDWO;;;WD)";

// An unquoted path with a blank lets Windows try each prefix as a program
// ("C:\Program.exe" for "C:\Program Files\..."): quote it.
std::wstring QuotedBinaryPath(const wchar_t* path) {
  const std::wstring text(path);
  if (text.find(L' ') == std::wstring::npos || text.front() == L'"') return text;
  return L"\"" + text + L"\"";
}

}  // namespace

extern "C" int __cdecl InstallService(const wchar_t* service_name, const wchar_t* display_name,
                                      const wchar_t* binary_path) {
  // No path to install: as a creation that failed, nothing is changed and nothing reported.
  if (binary_path == nullptr) return 1;
  ScHandle manager(
      OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT | SC_MANAGER_CREATE_SERVICE));
  if (!manager) return 1;
  const std::wstring path = QuotedBinaryPath(binary_path);
  ScHandle service(OpenServiceW(manager.get(), service_name, SERVICE_ALL_ACCESS));
  if (service) {
    ChangeServiceConfigW(service.get(), SERVICE_NO_CHANGE, SERVICE_NO_CHANGE, SERVICE_NO_CHANGE,
                         path.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    return 1;
  }
  ScHandle created(CreateServiceW(manager.get(), service_name, display_name, SERVICE_QUERY_STATUS,
                                  SERVICE_WIN32_OWN_PROCESS, SERVICE_DEMAND_START,
                                  SERVICE_ERROR_NORMAL, path.c_str(), nullptr, nullptr, nullptr,
                                  nullptr, nullptr));
  return 1;
}

extern "C" int __cdecl UninstallService(const wchar_t* service_name) {
  ScHandle manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
  if (!manager) return 1;
  ScHandle service(
      OpenServiceW(manager.get(), service_name, DELETE | SERVICE_STOP | SERVICE_QUERY_STATUS));
  if (!service) return 1;
  SERVICE_STATUS status{};
  if (ControlService(service.get(), SERVICE_CONTROL_STOP, &status)) {
    for (int poll = 0; poll < caldrix::kStopPollLimit; ++poll) {
      caldrix::SleepBetweenStopPolls(caldrix::kStopPollMilliseconds);
      if (!QueryServiceStatus(service.get(), &status) ||
          status.dwCurrentState != SERVICE_STOP_PENDING) {
        break;
      }
    }
  }
  DeleteService(service.get());
  return 1;
}

extern "C" int __cdecl ModifyServicePermissions(const wchar_t* service_name) {
  ScHandle manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
  if (!manager) return 0;
  ScHandle service(OpenServiceW(manager.get(), service_name, WRITE_DAC | SERVICE_QUERY_STATUS));
  if (!service) return 0;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(kServiceSddl, SDDL_REVISION_1,
                                                            &descriptor, nullptr)) {
    std::printf("ConvertStringSecurityDescriptorToSecurityDescriptor ec %d\n",
                static_cast<int>(GetLastError()));
    return 0;
  }
  const BOOL applied =
      SetServiceObjectSecurity(service.get(), DACL_SECURITY_INFORMATION, descriptor);
  const DWORD error = GetLastError();
  LocalFree(descriptor);
  if (!applied) {
    std::printf("SetServiceObjectSecurity ec %d\n", static_cast<int>(error));
    return 0;
  }
  return 1;
}
