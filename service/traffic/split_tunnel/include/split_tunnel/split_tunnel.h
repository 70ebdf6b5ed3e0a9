// The split-tunnel controller: starts the callout driver's service before a connection, stores
// the user's split request, applies the policy once the tunnel is up and removes it at
// disconnect. One process-wide object; every operation is serialised by its own lock.
#pragma once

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
  // Stores the user's split request: the switch, the tunnel protocol, the split mode (UTF-8),
  // application paths and address texts.
  void GetUserConfig(bool split_switch, int vpn_protocol, std::string split_mode,
                     std::vector<std::wstring> apps, std::vector<std::string> ips);
  void GetLocalConfig();
  // 0 applied (or nothing to apply); otherwise the driver's state or the policy's error.
  int SetNetworkStrategy();
  void ClearNetworkStrategy();
  void ClearConfig();

 private:
  SplitTunnel();
  ~SplitTunnel();

  void AppendOwnApp();
  // The bypass policy (kill switch with exceptions) and the route policy.
  bool WfpPlicyWireguardExclude();
  bool WfpPlicyWireguardInclude();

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
