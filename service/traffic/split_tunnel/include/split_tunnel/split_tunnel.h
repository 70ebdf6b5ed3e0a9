// The split-tunnel controller: starts the callout driver's service before a connection, stores
// the user's split request, applies the policy once the tunnel is up and removes it at
// disconnect. One process-wide object; every operation is serialised by its own lock.
#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "firewall/providers.h"
#include "firewall/rules.h"
#include "routes/route_table.h"
#include "split_config/split_config.h"
#include "split_filters/split_tunnel_network_filters.h"

namespace PLUGIN::VPN {

// SetNetworkStrategy's (and so VpnPostConnect's) answers when a policy could not be made whole.
// They lie above the Win32 error numbers (below 16000) that the driver's query can give, above
// the driver states (1 to 7) and the split configuration's 10001 to 10003, so a caller can tell
// them apart from what the driver's query answers.
enum SplitPolicyError : int {
  // The dynamic session, provider or sublayer of the firewall could not be made.
  kPolicyNoProviderObjects = 20001,
  // A block rule of the kill switch (DNS ports, block-all), or in route mode the outside-DNS
  // rule, was not added.
  kPolicyKillSwitchIncomplete = 20002,
  // The redirect callouts, context or their transaction failed.
  kPolicyRedirectFailed = 20003,
  // In route mode the system refused one of the tunnel's routes (logged with its code).
  kPolicyRouteRefused = 20004,
};

enum SplitTunnelState : int {
  kSplitTunnelInitial = 0,
  kSplitTunnelNoRequest = 1,
  kSplitTunnelRequestStored = 2,
  kSplitTunnelPolicyApplied = 4,
  kSplitTunnelPolicyRemoved = 5,
};

class SplitTunnel {
 public:
  static SplitTunnel& GetInstance();

  SplitTunnel(const SplitTunnel&) = delete;
  SplitTunnel& operator=(const SplitTunnel&) = delete;

  // Makes sure the callout driver's service exists and runs. The service's state after the
  // call (1 to 7), or the Windows error of the query.
  int DriverStart();
  void DriverStop();
  // 0 when every application path is a local absolute path without control characters (no UNC
  // or device path) and every address is dotted IPv4; otherwise ERROR_INVALID_PARAMETER. Checks
  // only: callers run it before DriverStart, so that a refused request changes nothing.
  static int CheckUserRequest(const std::vector<std::wstring>& apps,
                              const std::vector<std::string>& ips);
  // Stores the user's split request: the switch, the tunnel protocol, the split mode (UTF-8),
  // application paths and address texts. 0, or ERROR_INVALID_PARAMETER (CheckUserRequest) with
  // nothing stored.
  int GetUserConfig(bool split_switch, int vpn_protocol, std::string split_mode,
                    std::vector<std::wstring> apps, std::vector<std::string> ips);
  void GetLocalConfig();
  // 0 applied (or nothing to apply, or a policy already in force); the driver's state or query
  // error when it does not run; a SplitPolicyError when the policy could not be made whole, in
  // which case everything that run made is released again.
  int SetNetworkStrategy();
  void ClearNetworkStrategy();
  void ClearConfig();

  // For tests: the phase and the split facts, read while no operation runs.
  int state() const { return state_; }
  const common::config::SplitConfig& split_config() const { return split_config_; }
  const RouteTable& routes() const { return routes_; }

 private:
  SplitTunnel();
  ~SplitTunnel();

  void AppendOwnApp();
  // The bypass policy (kill switch with exceptions) and the route policy: 0 or a
  // SplitPolicyError.
  int WfpPlicyWireguardExclude();
  int WfpPlicyWireguardInclude();
  bool PolicyInForce() const;
  // Drops the objects of a failed run (their sessions close) and deletes the routes it added
  // from `first_route` on.
  void ReleaseFailedRun(std::size_t first_route);

  int state_ = kSplitTunnelInitial;
  std::mutex mutex_;
  std::vector<std::wstring> own_apps_;
  common::config::SplitConfig split_config_;
  std::shared_ptr<Tamrel::Service::SplitTunneling::SplitTunnelNetworkFilters> split_filters_;
  std::shared_ptr<Tamrel::Service::Firewall::Sievra> provider_holder_;
  std::shared_ptr<Tamrel::Service::Firewall::IpLayer> layers_;
  std::shared_ptr<Tamrel::Service::Firewall::AppFilter> permitted_programs_;
  std::shared_ptr<Tamrel::Service::Firewall::Firewall> firewall_;
  std::shared_ptr<Tamrel::Service::Firewall::PermittedRemoteAddress> permitted_addresses_;
  RouteTable routes_;
};

}  // namespace PLUGIN::VPN
