#include <cstdio>

#include "display.h"
#include "firewall/rules.h"

namespace Tamrel::Service::Firewall {
namespace {

constexpr UINT32 kBlockClearRight = 1;  // block, action right cleared
constexpr UINT32 kPermitClearRight = 3;
constexpr UINT16 kDnsPort = 53;
constexpr GUID kZeroKey{};

// Networks that stay reachable outside the tunnel, in the order they are added.
constexpr Ipv4Network kPrivateNetworks[] = {
    {"10.0.0.0", "255.0.0.0"},     {"169.254.0.0", "255.255.0.0"},
    {"172.16.0.0", "255.240.0.0"}, {"192.168.0.0", "255.255.0.0"},
    {"224.0.0.0", "240.0.0.0"},    {"255.255.255.255", "255.255.255.255"},
};

enum class Family { kIpv4, kIpv6 };
enum class Protocol { kUdp, kTcp };

// The DNS port blocks in the order they are added; each prints its line after the call.
struct DnsBlock {
  Family family;
  Protocol protocol;
  const wchar_t* name;
  const wchar_t* description;
  const char* line;
};
constexpr DnsBlock kDnsBlocks[] = {
    {Family::kIpv4, Protocol::kUdp, L"Tamrel DNS filter", L"Block UDP 53 port",
     "add filter IPV4  UDP 53 port Block\n"},
    {Family::kIpv4, Protocol::kTcp, L"Tamrel block DNS", L"Block TCP 53 port",
     "add filter IPV4  tcp 53 port Block\n"},
    {Family::kIpv6, Protocol::kTcp, L"Tamrel block DNS", L"Block TCP 53 port",
     "add filter IPV6  tcp 53 port Block\n"},
    {Family::kIpv6, Protocol::kUdp, L"Tamrel block DNS", L"Block UDP 53 port",
     "add filter IPV6  udp 53 port Block\n"},
};

}  // namespace

Firewall::Firewall(std::shared_ptr<IpLayer> layers, std::shared_ptr<Sievra> holder)
    : layers_(std::move(layers)), holder_(std::move(holder)) {}

std::shared_ptr<NetworkFilter::SubLayer> Firewall::SublayerFor(
    const FirewallRuleOptions& options) const {
  if (!holder_) return nullptr;
  return options.usePermanentSublayer != 0 ? holder_->PermanentSublayer : holder_->DynamicSublayer;
}

void Firewall::Record(UINT32 kind, const GUID& key) {
  if (key == kZeroKey) return;
  records_.push_back({kind, key});
}

void Firewall::PermitPrivateNetworks(FirewallRuleOptions options) {
  const auto sublayer = SublayerFor(options);
  if (!sublayer) return;
  const FWPM_DISPLAY_DATA0 display = Display(L"Tamrel permit private network", nullptr);
  for (const Ipv4Network& network : kPrivateNetworks) {
    for (const UINT32 layer : layers_->ipv4_layers) {
      Record(kRecordOther, sublayer->CreateRemoteNetworkIPv4Filter(
                               &display, kPermitClearRight, layer, 2, network, options.persistent));
    }
  }
}

void Firewall::PermitVpnTunnel(FirewallRuleOptions options) {
  const auto sublayer = SublayerFor(options);
  if (!sublayer) return;
  const FWPM_DISPLAY_DATA0 display =
      Display(L"Tamrel permit VPN tunnel", L"Permit TAP adapter traffic");
  for (const auto* layers : {&layers_->ipv4_layers, &layers_->ipv6_layers}) {
    for (const UINT32 layer : *layers) {
      Record(kRecordTunnelPermit,
             sublayer->CreateNetInterfaceFilter(&display, layer, options.tunnelIfIndex));
    }
  }
}

bool Firewall::BlockDnsPorts(FirewallRuleOptions options) {
  const auto sublayer = SublayerFor(options);
  if (!sublayer) return false;
  bool all_added = true;
  for (const Family family : {Family::kIpv4, Family::kIpv6}) {
    const auto& layers = family == Family::kIpv4 ? layers_->ipv4_layers : layers_->ipv6_layers;
    for (const UINT32 layer : layers) {
      for (const DnsBlock& block : kDnsBlocks) {
        if (block.family != family) continue;
        const FWPM_DISPLAY_DATA0 display = Display(block.name, block.description);
        const GUID key =
            block.protocol == Protocol::kUdp
                ? sublayer->CreateRemoteUdpPortFilter(&display, kBlockClearRight, layer, 3,
                                                      kDnsPort, options.persistent)
                : sublayer->CreateRemoteTcpPortFilter(&display, layer, options.persistent);
        std::printf("%s", block.line);
        all_added = all_added && key != kZeroKey;
        Record(kRecordOther, key);
      }
    }
  }
  return all_added;
}

bool Firewall::BlockOutsideDns(FirewallRuleOptions options) {
  if (outside_dns_blocked_) return true;
  // Always in the dynamic sublayer, whatever the options ask.
  const auto sublayer = holder_ ? holder_->DynamicSublayer : nullptr;
  if (!sublayer) return false;
  const FWPM_DISPLAY_DATA0 block = Display(L"Tamrel block DNS", L"Block outside dns");
  const GUID callout_filter = sublayer->BlockOutsideDns(&block, options.tunnelIfIndex);
  // Without the callout filter the UDP 53 permit would let DNS to any server pass.
  if (callout_filter == kZeroKey) return false;
  Record(kRecordOutsideDnsBlock, callout_filter);
  const FWPM_DISPLAY_DATA0 permit =
      Display(L"Tamrel DNS filter", L"Permit UDP 53 port so we can block it at network layer");
  for (const UINT32 layer : layers_->ipv4_layers) {
    Record(kRecordDnsPortPermit, sublayer->CreateRemoteUdpPortFilter(&permit, kPermitClearRight,
                                                                     layer, 4, kDnsPort, FALSE));
  }
  outside_dns_blocked_ = true;
  return true;
}

}  // namespace Tamrel::Service::Firewall
