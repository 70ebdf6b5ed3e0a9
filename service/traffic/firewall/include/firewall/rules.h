// The kill switch's rule objects: the layer lists, the firewall rules (private networks, tunnel,
// DNS), and the per-program and per-address permits. Held by the split-tunnel controller; every
// filter lives in the holder's dynamic session and goes with it.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "firewall/providers.h"

namespace Tamrel::Service::Firewall {

class IpLayer {
 public:
  std::vector<UINT32> ipv4_layers{2};  // ALE_AUTH_CONNECT_V4
  std::vector<UINT32> ipv6_layers{3};  // ALE_AUTH_CONNECT_V6
};

struct FirewallRuleOptions {
  UINT32 usePermanentSublayer = 0;  // non-zero: PermanentSublayer instead of DynamicSublayer
  UINT32 persistent = 0;
  UINT32 tunnelIfIndex = 0;
  std::string serverIp;  // no rule reads it
};

enum FirewallRecordKind : UINT32 {
  kRecordDnsPortPermit = 0,
  kRecordOutsideDnsBlock = 1,
  kRecordTunnelPermit = 2,
  kRecordOther = 4,
};

struct FirewallFilterRecord {
  UINT32 kind = kRecordOther;
  GUID key{};
};

// Orders program paths with ASCII letters folded: paths that differ only in ASCII case are one.
struct CaseInsensitiveLess {
  bool operator()(const std::wstring& a, const std::wstring& b) const;
};

class Firewall {
 public:
  Firewall(std::shared_ptr<IpLayer> layers, std::shared_ptr<Sievra> holder);

  // Permits fail closed: a filter that is not added is only reported on the console.
  void PermitPrivateNetworks(FirewallRuleOptions options);
  void PermitVpnTunnel(FirewallRuleOptions options);
  // Blocks: true only when every block filter was added; the caller must not claim a kill switch
  // otherwise.
  bool BlockDnsPorts(FirewallRuleOptions options);
  // The outside-DNS callout filter, then the UDP 53 permit, which is added only once the callout
  // filter is there. True when the callout filter exists (now or from an earlier call).
  bool BlockOutsideDns(FirewallRuleOptions options);

  // The sublayer the options select, or null when the holder has none.
  std::shared_ptr<NetworkFilter::SubLayer> SublayerFor(const FirewallRuleOptions& options) const;
  // Records a rule added by the policy itself (an all-zero key is not recorded).
  void Record(UINT32 kind, const GUID& key);
  const std::vector<FirewallFilterRecord>& records() const { return records_; }

 private:
  std::shared_ptr<IpLayer> layers_;
  std::shared_ptr<Sievra> holder_;
  std::vector<FirewallFilterRecord> records_;
  bool outside_dns_blocked_ = false;
};

class AppFilter {
 public:
  AppFilter(std::shared_ptr<Sievra> holder, std::shared_ptr<IpLayer> layers);
  // One permit per IPv4 layer for each program not yet permitted that exists on disk.
  void PermitApps(std::vector<std::wstring> programs);
  const std::map<std::wstring, GUID>& permitted() const { return permitted_; }

 private:
  std::shared_ptr<Sievra> holder_;
  std::shared_ptr<IpLayer> layers_;
  std::map<std::wstring, GUID> permitted_;
};

class PermittedRemoteAddress {
 public:
  PermittedRemoteAddress(std::shared_ptr<IpLayer> layers, std::shared_ptr<Sievra> holder);
  // One permit per IPv4 layer for an address not yet permitted.
  void PermitAddress(const std::string& address);
  const std::map<std::string, GUID>& permitted() const { return permitted_; }

 private:
  std::shared_ptr<IpLayer> layers_;
  std::shared_ptr<Sievra> holder_;
  std::map<std::string, GUID> permitted_;
};

}  // namespace Tamrel::Service::Firewall
