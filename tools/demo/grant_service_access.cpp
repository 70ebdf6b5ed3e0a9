// grant_service_access <service>: gives interactive users the right to start, stop and query a
// service, as the product's installer does after creating it, so that the unelevated VPN plugin
// can start OrvaneService. Prints the descriptor applied.
#include <cstdio>
#include <string>

#include "win/svc.h"

namespace {

constexpr wchar_t kServiceSddl[] =
    L"D:(A;;CCLCSWRPWPDTLOCRRC;;;SY)(A;;CCDCLCSWRPWPDTLOCRSDRCWDWO;;;BA)(A;;CCLCSWLOCRRC;;;IU)"
    L"(A;;CCLCSWLOCRRC;;;SU)(A;;RPWPLC;;;IU)";

std::wstring Wide(const char* text) {
  const int size = MultiByteToWideChar(CP_UTF8, 0, text, -1, nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(size > 0 ? size : 1), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text, -1, wide.data(), size);
  wide.resize(wide.size() - 1);
  return wide;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: grant_service_access <service>\n");
    return 2;
  }
  SC_HANDLE manager = OpenSCManagerW(nullptr, SERVICES_ACTIVE_DATABASEW, SC_MANAGER_CONNECT);
  SC_HANDLE service =
      manager ? OpenServiceW(manager, Wide(argv[1]).c_str(), READ_CONTROL | WRITE_DAC) : nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  const bool done = service != nullptr &&
                    ConvertStringSecurityDescriptorToSecurityDescriptorW(
                        kServiceSddl, SDDL_REVISION_1, &descriptor, nullptr) &&
                    SetServiceObjectSecurity(service, DACL_SECURITY_INFORMATION, descriptor);
  const DWORD error = done ? 0 : GetLastError();
  if (descriptor != nullptr) LocalFree(descriptor);
  if (service != nullptr) CloseServiceHandle(service);
  if (manager != nullptr) CloseServiceHandle(manager);
  if (!done) {
    std::fprintf(stderr, "grant_service_access: error %u\n", static_cast<unsigned>(error));
    return 1;
  }
  std::printf("%s: %ls\n", argv[1], kServiceSddl);
  return 0;
}
