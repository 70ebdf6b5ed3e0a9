// The split-tunnel controller: starts the callout driver's service before a connection, stores
// the user's split request, applies the policy once the tunnel is up and removes it at
// disconnect. One process-wide object; every operation is serialised by its own lock.
#pragma once

#include <atomic>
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
// the driver states (1 to 7) and the split configuration's 10001 to 10004, so a caller can tell
// them apart from what the driver's query answers.
enum SplitPolicyError : int {
  // The dynamic session, provider or sublayer of the firewall could not be made.
  kPolicyNoProviderObjects = 20001,
  // A block rule of the kill switch (DNS ports, block-all), or in route mode the outside-DNS
  // rule, was not added.
  kPolicyKillSwitchIncomplete = 20002,
  // The redirect callouts, context or their transaction failed.
  kPolicyRedirectFailed = 20003,
  // A policy is already in force for this connection and was applied whole: the run is refused
  // and nothing changes (a changed request needs a disconnect first).
  kPolicyAlreadyInForce = 20004,
  // In route mode the system refused one of the tunnel's routes (logged with its code).
  kPolicyRouteRefused = 20005,
};

// SetNetworkStrategy's answer when the service stops during the run: what the run made is
// released again. ERROR_OPERATION_ABORTED.
inline constexpr int kPolicyCancelledByStop = 995;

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
  // The same, and with the switch on the split mode must be "bypass" or "route" (ASCII case
  // ignored): any other text would apply a policy the user did not ask for.
  static int CheckUserRequest(bool split_switch, const std::string& split_mode,
                              const std::vector<std::wstring>& apps,
                              const std::vector<std::string>& ips);
  // Stores the user's split request: the switch, the tunnel protocol, the split mode (UTF-8),
  // application paths and address texts. 0, or ERROR_INVALID_PARAMETER (CheckUserRequest) with
  // nothing stored.
  int GetUserConfig(bool split_switch, int vpn_protocol, std::string split_mode,
                    std::vector<std::wstring> apps, std::vector<std::string> ips);
  // Reads the tunnel's side; its result (0 or a SplitConfigError) is kept for the policy run
  // that follows. The adapter wait ends early when the service stops.
  void GetLocalConfig();
  // 0 applied (or nothing to apply); the driver's state or query error when it does not run;
  // the split configuration's code when GetLocalConfig failed (the policy is still applied, so
  // the kill switch holds); a SplitPolicyError when the policy could not be made whole, in which
  // case every filter it added stays in force; kPolicyAlreadyInForce for a second run over a
  // whole policy; kPolicyCancelledByStop when the service stops. A run after a failed one
  // replaces it with the whole policy.
  int SetNetworkStrategy();
  void ClearNetworkStrategy();
  void ClearConfig();

  // Service stop, in this order. The first ends the long steps (adapter wait, policy run) of a
  // call in progress and refuses later ones; it does not wait for the lock. The second, after
  // the driver's stop, deletes the routes this object added.
  void CancelForServiceStop();
  void ClearRoutesAtServiceStop();

  // For tests: the phase and the split facts, read while no operation runs.
  int state() const { return state_; }
  const common::config::SplitConfig& split_config() const { return split_config_; }
  const RouteTable& routes() const { return routes_; }

 private:
  SplitTunnel();
  ~SplitTunnel();

  void AppendOwnApp();
  // The bypass policy (kill switch with exceptions) and the route policy: 0, a
  // SplitPolicyError or kPolicyCancelledByStop.
  int WfpPlicyWireguardExclude();
  int WfpPlicyWireguardInclude();
  bool PolicyInForce() const;
  bool StopRequested() const { return stop_requested_.load(); }
  // Drops the objects of a run that made nothing protective or was cancelled by the stop (their
  // sessions close) and deletes the routes it added from `first_route` on.
  void ReleaseFailedRun(std::size_t first_route);
  // Before the retry of a failed run: its routes and redirect set go (the callout keys are
  // fixed), while its firewall session is held until the new run's kill switch (in route mode
  // its outside-DNS block) is complete.
  void SupersedeFailedRun();
  // Releases a run that the service stop ended (the service's end would drop it anyway) and
  // answers kPolicyCancelledByStop.
  int CancelledByStop(std::size_t first_route);
  // CreateRoute, whose answer it returns; a route of the same destination, mask, next hop and
  // interface that is already there (left by a service that ended without its disconnect) is
  // remembered too, so the disconnect removes it.
  BOOL AddRoute(const std::string& destination, const char* mask, const std::string& next_hop,
                UINT32 if_index, UINT32 metric, DWORD* error);
  // A route-mode route through the tunnel address. A route the system refuses is logged with its
  // code and sets `refused`; the same route already in the table carries the traffic all the same.
  void AddTunnelRoute(const std::string& destination, const char* mask, bool& refused,
                      bool debug_line = true);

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
  // The result of the last GetLocalConfig.
  int local_config_result_ = 0;
  // The policy in force is from a run that failed: the next run is its retry.
  bool failed_run_in_force_ = false;
  // Firewall sessions of failed runs, kept until a retry's kill switch is complete; a retry
  // whose kill switch is incomplete keeps them too, so failed retries never take protection
  // away, and complete ones never pile up.
  std::vector<std::shared_ptr<Tamrel::Service::Firewall::Sievra>> superseded_holders_;
  std::atomic<bool> stop_requested_{false};
};

}  // namespace PLUGIN::VPN
