// The two WireGuard policies: bypass (kill switch with exceptions) and route (only the listed
// programs and addresses use the tunnel). Both run inside SetNetworkStrategy, under its lock.
#include <filesystem>
#include <set>
#include <system_error>

#include <plog/Log.h>

#include "kill_switch.h"
#include "split_tunnel/split_tunnel.h"
#include "text/text_conversion.h"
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

// A file or a folder counts; an error of the test counts as not existing.
bool ExistsOnDisk(const std::wstring& path) {
  std::error_code error;
  return std::filesystem::exists(common::text::PathFromWide(path), error);
}

FirewallRuleOptions OptionsFor(const common::config::SplitConfig& config) {
  FirewallRuleOptions options;
  options.usePermanentSublayer = 0;
  options.persistent = 0;
  options.tunnelIfIndex = config.network_if_index;
  options.serverIp = config.vpn_server_ip;
  return options;
}

// A route-mode route through the tunnel address. A route the system refuses is logged with its
// code and sets `refused`; the same route already in the table carries the traffic all the same.
void AddTunnelRoute(RouteTable& routes, const common::config::SplitConfig& config,
                    const std::string& destination, const char* mask, bool& refused,
                    bool debug_line = true) {
  DWORD error = ERROR_SUCCESS;
  const BOOL added = CreateRoute(routes, destination.c_str(), mask, config.vpn_network_ip.c_str(),
                                 config.network_if_index, kRouteModeMetric, &error);
  if (debug_line) PLOG_DEBUG << "CreateRoute() ret(BOOL):" << added << " ec: " << error;
  if (!added && error != ERROR_OBJECT_ALREADY_EXISTS) {
    PLOG_ERROR << "route refused: " << destination << " ec: " << error;
    refused = true;
  }
}

}  // namespace

int SplitTunnel::WfpPlicyWireguardExclude() {
  if (PolicyInForce()) {
    PLOG_ERROR << "wfp config already setted";
    return 0;
  }
  const std::size_t first_route = routes_.size();
  split_filters_ = std::make_shared<SplitTunnelNetworkFilters>();
  provider_holder_ = std::make_shared<Tamrel::Service::Firewall::Sievra>();
  layers_ = std::make_shared<IpLayer>();
  if (!provider_holder_->CreateDynamicSession()) {
    // Released now, so that the next run is not refused as a policy in force.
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
  permitted_programs_->PermitApps(programs);

  permitted_addresses_ = std::make_shared<PermittedRemoteAddress>(layers_, provider_holder_);
  firewall_ = std::make_shared<Firewall>(layers_, provider_holder_);
  if (!ApplyKillSwitch(*firewall_, *layers_, OptionsFor(split_config_))) {
    PLOG_ERROR << "kill switch incomplete, policy released";
    ReleaseFailedRun(first_route);
    return kPolicyKillSwitchIncomplete;
  }
  const DWORD redirect =
      split_filters_->ExcludeApps(split_config_.apps, split_config_.local_network_ip);
  if (redirect != ERROR_SUCCESS) {
    PLOG_ERROR << "redirect filters failed " << redirect << ", policy released";
    ReleaseFailedRun(first_route);
    return kPolicyRedirectFailed;
  }
  for (const std::string& address : split_config_.ips) permitted_addresses_->PermitAddress(address);
  for (const std::string& address : split_config_.ips) {
    DWORD error = ERROR_SUCCESS;
    CreateRoute(routes_, address.c_str(), kHostMask, split_config_.local_network_gateway.c_str(),
                split_config_.local_network_index, split_config_.local_network_metric, &error);
  }
  return 0;
}

int SplitTunnel::WfpPlicyWireguardInclude() {
  PLOG_INFO << "config:";
  split_config_.DumpConfig();
  if (PolicyInForce()) {
    PLOG_ERROR << "wfp config already setted";
    return 0;
  }
  const std::size_t first_route = routes_.size();
  const std::string& tunnel = split_config_.vpn_network_ip;
  DWORD error = ERROR_SUCCESS;
  // A default route through the tunnel address left from an earlier connection.
  DeleteRoute("0.0.0.0", "0.0.0.0", tunnel.c_str(), &error);
  bool refused = false;
  AddTunnelRoute(routes_, split_config_, "0.0.0.0", "0.0.0.0", refused);
  AddTunnelRoute(routes_, split_config_, split_config_.vpn_dns_ip, kHostMask, refused);
  // Without these two the listed programs' traffic has no way into the tunnel.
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
  const FirewallRuleOptions options = OptionsFor(split_config_);
  // The outside-DNS rule is this mode's only block: without it DNS leaves the tunnel unanswered,
  // so the run is not what it claims.
  if (!firewall_->BlockOutsideDns(options)) {
    PLOG_ERROR << "outside dns filter not added, policy released";
    ReleaseFailedRun(first_route);
    return kPolicyKillSwitchIncomplete;
  }
  firewall_->PermitVpnTunnel(options);
  const DWORD redirect = split_filters_->IncludeApps(split_config_.apps, tunnel);
  if (redirect != ERROR_SUCCESS) {
    PLOG_ERROR << "redirect filters failed " << redirect << ", policy released";
    ReleaseFailedRun(first_route);
    return kPolicyRedirectFailed;
  }
  for (const std::string& address : split_config_.ips) {
    AddTunnelRoute(routes_, split_config_, address, kHostMask, refused, false);
  }
  if (refused) {
    ReleaseFailedRun(first_route);
    return kPolicyRouteRefused;
  }
  return 0;
}

}  // namespace PLUGIN::VPN
