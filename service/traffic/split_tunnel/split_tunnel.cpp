#include "split_tunnel/split_tunnel.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <utility>

#include <plog/Log.h>

#include "files/path.h"
#include "installer/driver_control.h"
#include "installer/sc_handle.h"
#include "split_tunnel/query_service_state.h"
#include "win/iphlp.h"
#include "win/svc.h"
#include "win/windows.h"

namespace PLUGIN::VPN {

namespace {

constexpr wchar_t kDriverService[] = L"Redirex";
constexpr wchar_t kDriverFile[] = L"Redirex.sys";
constexpr wchar_t kDriverGroup[] = L"NDIS";
// A list of one name, ended by two NULs.
constexpr wchar_t kDriverDependencies[] = L"TCPIP\0";

// The service folder: the module path without its last element; empty when it has none.
std::wstring OwnFolder() {
  std::array<wchar_t, MAX_PATH> buffer{};
  const DWORD length = GetModuleFileNameW(nullptr, buffer.data(), MAX_PATH);
  const std::wstring module(buffer.data(), length < MAX_PATH ? length : MAX_PATH - 1);
  return common::path::Parent(module);
}

// While it lives, the pauses of the adapter wait end early once the service stops: they are
// taken in short slices of the pause in force, so the remaining tries run without a pause.
class StopAwareAdapterWait {
 public:
  explicit StopAwareAdapterWait(const std::atomic<bool>& stop_requested) {
    previous_ = common::config::SetAdapterWaitSleeper([&stop_requested,
                                                       this](std::uint32_t milliseconds) {
      constexpr std::uint32_t kSlice = 50;
      for (std::uint32_t left = milliseconds; left > 0 && !stop_requested.load();) {
        const std::uint32_t slice = std::min(left, kSlice);
        if (previous_) previous_(slice);
        left -= slice;
      }
    });
  }
  ~StopAwareAdapterWait() { common::config::SetAdapterWaitSleeper(std::move(previous_)); }
  StopAwareAdapterWait(const StopAwareAdapterWait&) = delete;
  StopAwareAdapterWait& operator=(const StopAwareAdapterWait&) = delete;

 private:
  common::config::AdapterWaitSleeper previous_;
};

bool EqualsIgnoringAsciiCase(const std::string& text, const char* word) {
  std::size_t i = 0;
  for (; i < text.size() && word[i] != '\0'; ++i) {
    if (std::tolower(static_cast<unsigned char>(text[i])) !=
        std::tolower(static_cast<unsigned char>(word[i]))) {
      return false;
    }
  }
  return i == text.size() && word[i] == '\0';
}

// Creates the driver's kernel service when the manager answers that it does not exist. A
// failed creation is left to the start that follows.
void CreateDriverService(const std::wstring& driver_path) {
  installer::ScHandle manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS));
  if (!manager) return;
  installer::ScHandle existing(OpenServiceW(manager.get(), kDriverService, SERVICE_QUERY_CONFIG));
  if (existing || GetLastError() != ERROR_SERVICE_DOES_NOT_EXIST) return;
  installer::ScHandle created(CreateServiceW(
      manager.get(), kDriverService, kDriverService, SERVICE_ALL_ACCESS, SERVICE_KERNEL_DRIVER,
      SERVICE_DEMAND_START, SERVICE_ERROR_NORMAL, driver_path.c_str(), kDriverGroup, nullptr,
      kDriverDependencies, nullptr, nullptr));
}

}  // namespace

SplitTunnel::SplitTunnel() {
  const std::wstring folder = OwnFolder();
  own_apps_.push_back(common::path::Join(folder, L"orvane.exe"));
  own_apps_.push_back(common::path::Join(folder, L"wg-quick.exe"));
}

// The routes stay in the system (only ClearNetworkStrategy deletes them); the WFP objects go
// with their sessions when the last pointer is dropped.
SplitTunnel::~SplitTunnel() = default;

SplitTunnel& SplitTunnel::GetInstance() {
  static SplitTunnel instance;
  return instance;
}

int SplitTunnel::DriverStart() {
  std::lock_guard<std::mutex> lock(mutex_);
  const ServiceStateQuery first = QueryServiceStateOf(kDriverService);
  if (first.error == ERROR_SERVICE_DOES_NOT_EXIST) {
    const std::wstring folder = OwnFolder();
    if (!folder.empty()) {
      CreateDriverService(common::path::Join(folder, kDriverFile));
      StartDriver(kDriverService);
    }
  } else if (first.Is(SERVICE_STOPPED)) {
    StartDriver(kDriverService);
  }
  return QueryServiceStateOf(kDriverService).Answer();
}

void SplitTunnel::DriverStop() {
  std::lock_guard<std::mutex> lock(mutex_);
  StopDriver(kDriverService);
  PLOG_INFO << "StopDriver() pass";
}

int SplitTunnel::GetUserConfig(bool split_switch, int vpn_protocol, std::string split_mode,
                               std::vector<std::wstring> apps, std::vector<std::string> ips) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (CheckUserRequest(split_switch, split_mode, apps, ips) != ERROR_SUCCESS) {
    PLOG_ERROR << "split request refused: an application path or address is not usable";
    return ERROR_INVALID_PARAMETER;
  }
  split_config_.protocol = vpn_protocol == 1   ? common::config::kSplitProtocolWireGuard
                           : vpn_protocol == 4 ? common::config::kSplitProtocolLeaf
                                               : common::config::kSplitProtocolOther;
  split_config_.UpdateUserConfig();
  if (split_switch) {
    split_config_.mode = EqualsIgnoringAsciiCase(split_mode, "bypass")
                              ? common::config::kSplitModeBypass
                              : common::config::kSplitModeRoute;
    split_config_.apps = std::move(apps);
    split_config_.ips = std::move(ips);
    state_ = kSplitTunnelRequestStored;
  } else {
    // A request with the switch off keeps no lists from an earlier one.
    split_config_.mode = common::config::kSplitModeDefault;
    split_config_.apps.clear();
    split_config_.ips.clear();
    state_ = kSplitTunnelNoRequest;
  }
  PLOG_INFO << "config:";
  split_config_.DumpConfig();
  return ERROR_SUCCESS;
}

void SplitTunnel::GetLocalConfig() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (StopRequested()) {
    local_config_result_ = kPolicyCancelledByStop;
    return;
  }
  {
    const StopAwareAdapterWait wait(stop_requested_);
    local_config_result_ = split_config_.UpdateLocalConfig();
  }
  PLOG_INFO << "config:";
  split_config_.DumpConfig();
}

int SplitTunnel::SetNetworkStrategy() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (StopRequested()) {
    PLOG_ERROR << "service stopping, no policy applied";
    return kPolicyCancelledByStop;
  }
  const ServiceStateQuery driver = QueryServiceStateOf(kDriverService);
  if (!driver.Is(SERVICE_RUNNING)) {
    const int answer = driver.Answer();
    PLOG_ERROR << "exit: driver state " << answer;
    return answer;
  }
  if (split_config_.protocol != common::config::kSplitProtocolWireGuard) return 0;
  int result = 0;
  switch (split_config_.mode) {
    case common::config::kSplitModeBypass:
      AppendOwnApp();
      result = WfpPlicyWireguardExclude();
      break;
    case common::config::kSplitModeRoute:
      result = WfpPlicyWireguardInclude();
      break;
    case common::config::kSplitModeDefault:
      PLOG_INFO << "default split rule applied";
      AppendOwnApp();
      result = WfpPlicyWireguardExclude();
      break;
    default:
      return 0;
  }
  if (result != 0) return result;
  // The policy was applied from what the tunnel's side left empty (no tunnel permit, no
  // addresses): it holds the kill switch, but the connection is not what the reply would claim.
  if (local_config_result_ != 0) {
    PLOG_ERROR << "policy applied without the tunnel's facts: " << local_config_result_;
    failed_run_in_force_ = PolicyInForce();
    return local_config_result_;
  }
  if (split_config_.mode != common::config::kSplitModeDefault) state_ = kSplitTunnelPolicyApplied;
  return 0;
}

void SplitTunnel::ClearNetworkStrategy() {
  std::lock_guard<std::mutex> lock(mutex_);
  PLOG_INFO << "clear route config";
  // Whatever the mode now says: a route this object added and forgot would outlive the tunnel.
  if (!routes_.empty()) ClearRoutes(routes_);
  PLOG_DEBUG << "wfp config start clear";
  permitted_addresses_.reset();
  permitted_programs_.reset();
  split_filters_.reset();
  provider_holder_.reset();
  firewall_.reset();
  superseded_holders_.clear();
  failed_run_in_force_ = false;
  PLOG_DEBUG << "wfp config finish clear";
  state_ = kSplitTunnelPolicyRemoved;
}

void SplitTunnel::ClearConfig() {
  std::lock_guard<std::mutex> lock(mutex_);
  PLOG_INFO << "clear net config";
  split_config_.apps.clear();
  split_config_.ips.clear();
  split_config_.local_network_ip.clear();
  split_config_.vpn_network_ip.clear();
  split_config_.vpn_server_ip.clear();
  split_config_.vpn_dns_ip.clear();
  split_config_.protocol = common::config::kSplitProtocolOther;
  split_config_.mode = common::config::kSplitModeDefault;
  split_config_.network_if_index = 0;
  local_config_result_ = 0;
  state_ = kSplitTunnelNoRequest;
}

void SplitTunnel::CancelForServiceStop() {
  stop_requested_.store(true);
  PLOG_INFO << "split tunnel: service stop, long steps end";
}

void SplitTunnel::ClearRoutesAtServiceStop() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (routes_.empty()) return;
  PLOG_INFO << "clear route config";
  ClearRoutes(routes_);
}

// Once per request: each retry of a failed run would otherwise add another redirect filter pair.
void SplitTunnel::AppendOwnApp() {
  const std::wstring& own = own_apps_.front();
  if (std::find(split_config_.apps.begin(), split_config_.apps.end(), own) ==
      split_config_.apps.end()) {
    split_config_.apps.push_back(own);
  }
}

bool SplitTunnel::PolicyInForce() const {
  return split_filters_ != nullptr || provider_holder_ != nullptr || firewall_ != nullptr;
}

void SplitTunnel::SupersedeFailedRun() {
  PLOG_INFO << "policy of a failed run replaced";
  if (!routes_.empty()) ClearRoutes(routes_);
  split_filters_.reset();
  permitted_addresses_.reset();
  permitted_programs_.reset();
  firewall_.reset();
  if (provider_holder_) superseded_holders_.push_back(std::move(provider_holder_));
  provider_holder_.reset();
  failed_run_in_force_ = false;
}

BOOL SplitTunnel::AddRoute(const std::string& destination, const char* mask,
                           const std::string& next_hop, UINT32 if_index, UINT32 metric,
                           DWORD* error) {
  const BOOL added =
      CreateRoute(routes_, destination.c_str(), mask, next_hop.c_str(), if_index, metric, error);
  if (!added && *error == ERROR_OBJECT_ALREADY_EXISTS) {
    // The system matched destination, mask, next hop and interface: the same route, left by a
    // run of this service that never reached its disconnect, unless this run added it already.
    const bool remembered =
        std::any_of(routes_.begin(), routes_.end(), [&](const RouteEntry& entry) {
          return entry.destination == destination && entry.mask == mask &&
                 entry.next_hop == next_hop;
        });
    if (!remembered) routes_.push_back(RouteEntry{destination, mask, next_hop});
  }
  return added;
}

void SplitTunnel::ReleaseFailedRun(std::size_t first_route) {
  permitted_addresses_.reset();
  permitted_programs_.reset();
  split_filters_.reset();
  provider_holder_.reset();
  firewall_.reset();
  if (first_route < routes_.size()) {
    RouteTable added(routes_.begin() + static_cast<std::ptrdiff_t>(first_route), routes_.end());
    routes_.resize(first_route);
    ClearRoutes(added);
  }
}

}  // namespace PLUGIN::VPN
