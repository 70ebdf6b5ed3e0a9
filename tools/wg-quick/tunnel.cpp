#include "tunnel.h"

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cwctype>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>

#include "files/files.h"
#include "files/path.h"
#include "installer/sc_handle.h"
#include "win/svc.h"
#include "win/windows.h"
#include "files/files.h"
#include "files/path.h"
#include "wg_config.h"
#include "winsim/network.h"

namespace wg_quick {
namespace {

using installer::ScHandle;

constexpr char kServicePrefix[] = "WireGuardTunnel$";
constexpr std::uint32_t kIfTypePropVirtual = 53;
constexpr std::uint32_t kTunnelMetric = 5;
constexpr std::uint16_t kDefaultMtu = 1420;
// Bound on a tunnel service reaching RUNNING or STOPPED.
constexpr auto kStateLimit = std::chrono::seconds(10);

int Die(const std::string& message) {
  std::fprintf(stderr, "wg-quick: %s\n", message.c_str());
  return kExitFailed;
}

std::wstring Wide(const std::string& text) {
  const int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                    nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(n > 0 ? n : 0), L'\0');
  if (n > 0) {
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), n);
  }
  return wide;
}

std::string Utf8(const std::wstring& wide) {
  const int n = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()),
                                    nullptr, 0, nullptr, nullptr);
  std::string text(static_cast<std::size_t>(n > 0 ? n : 0), '\0');
  if (n > 0) {
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), text.data(), n,
                        nullptr, nullptr);
  }
  return text;
}

// The tunnel's name: the file's stem, when the file is "<valid name>.conf".
std::optional<std::string> TunnelName(const std::wstring& config_path) {
  std::wstring extension = common::path::Extension(config_path);
  for (wchar_t& c : extension) c = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c)));
  const std::string stem = Utf8(common::path::Stem(config_path));
  if (extension != L".conf" || !ValidTunnelName(stem)) return std::nullopt;
  return stem;
}

// Reads and checks the file; the error never quotes its text, which holds the private key.
std::optional<Config> ReadConfig(const std::wstring& path, std::string& error) {
  std::string text;
  if (common::file::ReadWholeFile(path, text) != ERROR_SUCCESS) {
    error = "cannot read " + Utf8(path);
    return std::nullopt;
  }
  const std::string file_name = Utf8(common::path::FileName(path));
  ParseResult parsed = ParseConfig(text);
  if (!parsed.ok) {
    error = file_name + ": " + parsed.error;
    return std::nullopt;
  }
  if (!parsed.config.interface.hooks.empty()) {
    error = file_name + ": holds " + parsed.config.interface.hooks.front() +
            ", and this tool runs no configuration commands";
    return std::nullopt;
  }
  return std::move(parsed.config);
}

// The fully qualified path, as Windows resolves one given relative to the current folder.
std::wstring FullPath(const std::wstring& given) {
  std::array<wchar_t, 32768> full{};
  const DWORD n = GetFullPathNameW(given.c_str(), static_cast<DWORD>(full.size()), full.data(),
                                   nullptr);
  return n == 0 || n >= full.size() ? std::wstring() : std::wstring(full.data(), n);
}

std::wstring ServiceName(const std::string& tunnel) { return Wide(kServicePrefix + tunnel); }

DWORD WaitWhile(SC_HANDLE service, DWORD pending_state) {
  const auto limit = std::chrono::steady_clock::now() + kStateLimit;
  SERVICE_STATUS status{};
  while (QueryServiceStatus(service, &status) && status.dwCurrentState == pending_state &&
         std::chrono::steady_clock::now() < limit) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return status.dwCurrentState;
}

std::wstring OwnPath() {
  std::array<wchar_t, 32768> path{};
  const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
  return length == 0 || length >= path.size() ? std::wstring() : std::wstring(path.data(), length);
}

void RemoveAdaptersNamed(const std::string& tunnel) {
  const std::wstring name = Wide(tunnel);
  for (const winsim::network::Adapter& adapter : winsim::network::ListAdapters()) {
    if (adapter.friendly_name == name) winsim::network::RemoveAdapter(adapter.index);
  }
}

}  // namespace

int Up(const std::wstring& given) {
  const std::optional<std::string> tunnel = TunnelName(given);
  if (!tunnel) return Die("the configuration file must be a tunnel name followed by .conf");
  const std::wstring config_path = FullPath(given);
  std::string error;
  if (config_path.empty() || !ReadConfig(config_path, error))
    return Die(error.empty() ? "bad path" : error);
  const std::wstring self = OwnPath();
  if (self.empty() || config_path.find(L'"') != std::wstring::npos)
    return Die("the configuration path cannot be put on a command line");

  ScHandle manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT | SC_MANAGER_CREATE_SERVICE));
  if (!manager) return Die("cannot open the service manager: " + std::to_string(GetLastError()));
  const std::wstring binary_path =
      L"\"" + self + L"\" /tunnelservice \"" + config_path + L"\"";
  const std::wstring display = L"WireGuard Tunnel: " + Wide(*tunnel);
  ScHandle service(CreateServiceW(manager.get(), ServiceName(*tunnel).c_str(), display.c_str(),
                                  SERVICE_ALL_ACCESS, SERVICE_WIN32_OWN_PROCESS,
                                  SERVICE_DEMAND_START, SERVICE_ERROR_NORMAL, binary_path.c_str(),
                                  nullptr, nullptr, nullptr, nullptr, nullptr));
  if (!service) {
    const DWORD create_error = GetLastError();
    if (create_error == ERROR_SERVICE_EXISTS) return Die("`" + *tunnel + "' already exists");
    return Die("cannot install the tunnel service: " + std::to_string(create_error));
  }
  std::fprintf(stderr, "[#] tunnel service %s%s installed\n", kServicePrefix, tunnel->c_str());
  if (!StartServiceW(service.get(), 0, nullptr)) {
    const DWORD start_error = GetLastError();
    DeleteService(service.get());
    return Die("cannot start the tunnel service: " + std::to_string(start_error));
  }
  if (WaitWhile(service.get(), SERVICE_START_PENDING) != SERVICE_RUNNING) {
    DeleteService(service.get());
    return Die("the tunnel service did not come up");
  }
  std::fprintf(stderr, "[#] tunnel %s is up\n", tunnel->c_str());
  return kExitOk;
}

int Down(const std::wstring& given) {
  const std::optional<std::string> tunnel = TunnelName(given);
  if (!tunnel) return Die("the configuration file must be a tunnel name followed by .conf");
  ScHandle manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
  if (!manager) return Die("cannot open the service manager: " + std::to_string(GetLastError()));
  ScHandle service(OpenServiceW(manager.get(), ServiceName(*tunnel).c_str(),
                                SERVICE_STOP | SERVICE_QUERY_STATUS | DELETE));
  if (!service) {
    const DWORD open_error = GetLastError();
    RemoveAdaptersNamed(*tunnel);
    if (open_error == ERROR_SERVICE_DOES_NOT_EXIST)
      return Die("`" + *tunnel + "' is not a WireGuard tunnel");
    return Die("cannot open the tunnel service: " + std::to_string(open_error));
  }
  SERVICE_STATUS status{};
  if (!ControlService(service.get(), SERVICE_CONTROL_STOP, &status) &&
      GetLastError() != ERROR_SERVICE_NOT_ACTIVE) {
    std::fprintf(stderr, "[#] stop request not taken: %u\n", static_cast<unsigned>(GetLastError()));
  }
  const DWORD state = WaitWhile(service.get(), SERVICE_STOP_PENDING);
  const bool deleted = DeleteService(service.get()) != FALSE;
  service.Reset();
  // A tunnel service that died leaves its adapter behind.
  RemoveAdaptersNamed(*tunnel);
  if (state != SERVICE_STOPPED) return Die("the tunnel service did not stop");
  if (!deleted) return Die("cannot delete the tunnel service: " + std::to_string(GetLastError()));
  std::fprintf(stderr, "[#] tunnel %s is down\n", tunnel->c_str());
  return kExitOk;
}

namespace {

// The tunnel service's state; one service per process.
struct TunnelService {
  std::wstring config_path;
  SERVICE_STATUS_HANDLE status_handle = nullptr;
  HANDLE stop_event = nullptr;
  int exit_code = kExitOk;
};

TunnelService& Service() {
  static TunnelService service;
  return service;
}

void Report(DWORD state, DWORD exit_code) {
  SERVICE_STATUS status{};
  status.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
  status.dwCurrentState = state;
  status.dwControlsAccepted =
      state == SERVICE_RUNNING ? SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_SHUTDOWN : 0;
  status.dwWin32ExitCode = exit_code;
  SetServiceStatus(Service().status_handle, &status);
}

DWORD WINAPI TunnelHandler(DWORD control, DWORD, LPVOID, LPVOID) {
  if (control == SERVICE_CONTROL_STOP || control == SERVICE_CONTROL_SHUTDOWN) {
    Report(SERVICE_STOP_PENDING, NO_ERROR);
    SetEvent(Service().stop_event);
    return NO_ERROR;
  }
  return control == SERVICE_CONTROL_INTERROGATE ? NO_ERROR : ERROR_CALL_NOT_IMPLEMENTED;
}

winsim::network::Adapter TunnelAdapter(const std::string& tunnel, const Config& config) {
  winsim::network::Adapter adapter;
  adapter.friendly_name = Wide(tunnel);
  adapter.description = L"WireGuard Tunnel";
  adapter.type = kIfTypePropVirtual;
  adapter.metric = kTunnelMetric;
  adapter.mtu = config.interface.mtu != 0 ? config.interface.mtu : kDefaultMtu;
  for (const IpPrefix& prefix : config.interface.addresses) {
    (prefix.v6 ? adapter.ipv6 : adapter.ipv4).push_back({prefix.address, prefix.prefix_length});
  }
  return adapter;
}

// How long the adapter goes without its addresses: WG_QUICK_ADDRESS_DELAY_MS, 0 (none) by
// default.
std::chrono::milliseconds AddressDelay() {
  const char* text = std::getenv("WG_QUICK_ADDRESS_DELAY_MS");
  if (text == nullptr) return std::chrono::milliseconds(0);
  char* end = nullptr;
  const unsigned long value = std::strtoul(text, &end, 10);
  if (end == text || *end != '\0' || value > 60000) return std::chrono::milliseconds(0);
  return std::chrono::milliseconds(value);
}

VOID WINAPI TunnelServiceMain(DWORD, LPWSTR*) {
  TunnelService& service = Service();
  service.status_handle = RegisterServiceCtrlHandlerExW(L"WireGuardTunnel", TunnelHandler, nullptr);
  if (service.status_handle == nullptr) return;
  service.stop_event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  std::string error;
  const std::optional<Config> config = ReadConfig(service.config_path, error);
  const std::optional<std::string> tunnel = TunnelName(service.config_path);
  if (service.stop_event == nullptr || !config || !tunnel) {
    std::fprintf(stderr, "wg-quick: tunnel service: %s\n", error.c_str());
    service.exit_code = kExitFailed;
    Report(SERVICE_STOPPED, ERROR_INVALID_DATA);
    return;
  }
  winsim::network::Adapter adapter = TunnelAdapter(*tunnel, *config);
  const std::chrono::milliseconds address_delay = AddressDelay();
  std::uint32_t index = 0;
  try {
    if (address_delay.count() == 0) {
      index = winsim::network::AddAdapterAtNextIndex(adapter);
    } else {
      winsim::network::Adapter bare = adapter;
      bare.ipv4.clear();
      bare.ipv6.clear();
      index = winsim::network::AddAdapterAtNextIndex(bare);
      adapter.index = index;
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "wg-quick: tunnel service: no adapter: %s\n", e.what());
    service.exit_code = kExitFailed;
    Report(SERVICE_STOPPED, ERROR_GEN_FAILURE);
    return;
  }
  Report(SERVICE_RUNNING, NO_ERROR);
  // The addresses come a moment after the adapter, as Windows binds them.
  if (address_delay.count() != 0 &&
      WaitForSingleObject(service.stop_event, static_cast<DWORD>(address_delay.count())) ==
          WAIT_TIMEOUT) {
    winsim::network::AddAdapter(adapter);
  }
  WaitForSingleObject(service.stop_event, INFINITE);
  winsim::network::RemoveAdapter(index);
  Report(SERVICE_STOPPED, NO_ERROR);
}

}  // namespace

int RunTunnelService(const std::wstring& config_path) {
  Service().config_path = config_path;
  std::wstring name = L"WireGuardTunnel";
  const SERVICE_TABLE_ENTRYW table[] = {{name.data(), TunnelServiceMain}, {nullptr, nullptr}};
  if (!StartServiceCtrlDispatcherW(table)) {
    return Die("the tunnel service runs under the service manager only: " +
               std::to_string(GetLastError()));
  }
  return Service().exit_code;
}

}  // namespace wg_quick
