// The two WireGuard policies: bypass (kill switch with exceptions) and route (only the listed
// programs and addresses use the tunnel). Both run inside SetNetworkStrategy, under its lock.
#include <set>

#include <plog/Log.h>

#include "files/files.h"
#include "kill_switch.h"
#include "split_tunnel/split_tunnel.h"
#include "win/iphlp.h"

namespace PLUGIN::VPN {

namespace {

using Tamrel::Service::Firewall::AppFilter;
using Tamrel::Service::Firewall::CaseInsensitiveLess;
using Tamrel::Service::Firewall::Firewall;
using Tamrel::Service::Firewall::FirewallRuleOptions;
using Tamrel::Service::Firewall::IpLayer;
using Tamrel::Service::Firewall::PermittedRemoteAddress;
using Tamrel::Service::SplitTunneling::SplitTunnelNetworkFilters;

constexpr char kHostMask[] = "255.255.255.255";
constexpr UINT32 kRouteModeMetric = 32000;

// A file or a folder counts; an error of the test counts as not existing. By the Win32 call, so
// a program is found under every name Windows gives it (case, either separator).
bool ExistsOnDisk(const std::wstring& path) { return common::file::Exists(path); }

FirewallRuleOptions OptionsFor(const common::config::SplitConfig& config) {
  FirewallRuleOptions options;
  options.usePermanentSublayer = 0;
  options.persistent = 0;
  options.tunnelIfIndex = config.network_if_index;
  options.serverIp = config.vpn_server_ip;
  return options;
}

}  // namespace

int SplitTunnel::CancelledByStop(std::size_t first_route) {
  PLOG_INFO << "service stop: policy run ended, what it made is released";
  ReleaseFailedRun(first_route);
  superseded_holders_.clear();
  failed_run_in_force_ = false;
  return kPolicyCancelledByStop;
}

int SplitTunnel::WfpPlicyWireguardExclude() {
  if (PolicyInForce()) {
    if (!failed_run_in_force_) {
      PLOG_ERROR << "wfp config already setted";
      return kPolicyAlreadyInForce;
    }
    SupersedeFailedRun();
  }
  const std::size_t first_route = routes_.size();
  split_filters_ = std::make_shared<SplitTunnelNetworkFilters>();
  provider_holder_ = std::make_shared<Tamrel::Service::Firewall::Sievra>();
  layers_ = std::make_shared<IpLayer>();
  if (!provider_holder_->CreateDynamicSession()) {
    // Nothing protective was made: released now, so that the next run is not refused.
    ReleaseFailedRun(first_route);
    return kPolicyNoProviderObjects;
  }
  permitted_programs_ = std::make_shared<AppFilter>(provider_holder_, layers_);

  std::set<std::wstring, CaseInsensitiveLess> ordered(split_config_.apps.begin(),
                                                      split_config_.apps.end());
  ordered.insert(own_apps_.begin(), own_apps_.end());
  std::vector<std::wstring> programs;
  for (const std::wstring& program : ordered) {
    if (ExistsOnDisk(program)) programs.push_back(program);
  }
  PLOG_INFO << "--------------";
  PLOG_INFO << "wfp policy:";
  for (const std::wstring& program : programs) PLOG_INFO << "permit app: " << program;
  split_config_.DumpConfig();
  for (const std::wstring& program : programs) {
    if (StopRequested()) return CancelledByStop(first_route);
    permitted_programs_->PermitApps({program});
  }

  permitted_addresses_ = std::make_shared<PermittedRemoteAddress>(layers_, provider_holder_);
  firewall_ = std::make_shared<Firewall>(layers_, provider_holder_);
  const bool kill_switch_whole = ApplyKillSwitch(*firewall_, *layers_, OptionsFor(split_config_));
  if (StopRequested()) return CancelledByStop(first_route);
  // A failure never takes away protection that exists: what was added stays until the
  // disconnect or a retry, and no exception (redirect, address, route) is added to it.
  if (!kill_switch_whole) {
    PLOG_ERROR << "kill switch incomplete, the rules added stay in force";
    failed_run_in_force_ = true;
    return kPolicyKillSwitchIncomplete;
  }
  // This run's kill switch protects on its own now: the failed runs' sets can go.
  superseded_holders_.clear();
  const DWORD redirect =
      split_filters_->ExcludeApps(split_config_.apps, split_config_.local_network_ip);
  if (StopRequested()) return CancelledByStop(first_route);
  if (redirect != ERROR_SUCCESS) {
    PLOG_ERROR << "redirect filters failed " << redirect << ", the kill switch stays in force";
    failed_run_in_force_ = true;
    return kPolicyRedirectFailed;
  }
  for (const std::string& address : split_config_.ips) {
    if (StopRequested()) return CancelledByStop(first_route);
    permitted_addresses_->PermitAddress(address);
  }
  for (const std::string& address : split_config_.ips) {
    if (StopRequested()) return CancelledByStop(first_route);
    DWORD error = ERROR_SUCCESS;
    AddRoute(address, kHostMask, split_config_.local_network_gateway,
             split_config_.local_network_index, split_config_.local_network_metric, &error);
  }
  return 0;
}

void SplitTunnel::AddTunnelRoute(const std::string& destination, const char* mask, bool& refused,
                                 bool debug_line) {
  DWORD error = ERROR_SUCCESS;
  const BOOL added = AddRoute(destination, mask, split_config_.vpn_network_ip,
                              split_config_.network_if_index, kRouteModeMetric, &error);
  if (debug_line) PLOG_DEBUG << "CreateRoute() ret(BOOL):" << added << " ec: " << error;
  if (!added && error != ERROR_OBJECT_ALREADY_EXISTS) {
    PLOG_ERROR << "route refused: " << destination << " ec: " << error;
    refused = true;
  }
}

int SplitTunnel::WfpPlicyWireguardInclude() {
  PLOG_INFO << "config:";
  split_config_.DumpConfig();
  if (PolicyInForce()) {
    if (!failed_run_in_force_) {
      PLOG_ERROR << "wfp config already setted";
      return kPolicyAlreadyInForce;
    }
    SupersedeFailedRun();
  }
  const std::size_t first_route = routes_.size();
  const std::string& tunnel = split_config_.vpn_network_ip;
  DWORD error = ERROR_SUCCESS;
  // A default route through the tunnel address left from an earlier connection.
  DeleteRoute("0.0.0.0", "0.0.0.0", tunnel.c_str(), &error);
  bool refused = false;
  AddTunnelRoute("0.0.0.0", "0.0.0.0", refused);
  AddTunnelRoute(split_config_.vpn_dns_ip, kHostMask, refused);
  // Without these two the listed programs' traffic has no way into the tunnel. Nothing that
  // protects exists yet, so the run is released.
  if (refused) {
    ReleaseFailedRun(first_route);
    return kPolicyRouteRefused;
  }

  split_filters_ = std::make_shared<SplitTunnelNetworkFilters>();
  provider_holder_ = std::make_shared<Tamrel::Service::Firewall::Sievra>();
  layers_ = std::make_shared<IpLayer>();
  firewall_ = std::make_shared<Firewall>(layers_, provider_holder_);
  if (!provider_holder_->CreateDynamicSession()) {
    ReleaseFailedRun(first_route);
    return kPolicyNoProviderObjects;
  }
  if (StopRequested()) return CancelledByStop(first_route);
  const FirewallRuleOptions options = OptionsFor(split_config_);
  // The outside-DNS rule is this mode's only block: without it DNS leaves the tunnel unanswered,
  // so the run is not what it claims. What was added stays, as in the bypass policy.
  if (!firewall_->BlockOutsideDns(options)) {
    PLOG_ERROR << "outside dns filter not added, the routes and rules added stay in force";
    failed_run_in_force_ = true;
    return kPolicyKillSwitchIncomplete;
  }
  superseded_holders_.clear();
  firewall_->PermitVpnTunnel(options);
  const DWORD redirect = split_filters_->IncludeApps(split_config_.apps, tunnel);
  if (StopRequested()) return CancelledByStop(first_route);
  if (redirect != ERROR_SUCCESS) {
    PLOG_ERROR << "redirect filters failed " << redirect << ", the rules added stay in force";
    failed_run_in_force_ = true;
    return kPolicyRedirectFailed;
  }
  for (const std::string& address : split_config_.ips) {
    if (StopRequested()) return CancelledByStop(first_route);
    AddTunnelRoute(address, kHostMask, refused, false);
  }
  // The DNS rules and the tunnel permit stay in force; the retry applies the whole policy.
  if (refused) {
    failed_run_in_force_ = true;
    return kPolicyRouteRefused;
  }
  return 0;
}

}  // namespace PLUGIN::VPN
