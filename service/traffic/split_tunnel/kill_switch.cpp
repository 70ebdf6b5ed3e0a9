#include "kill_switch.h"

#include <plog/Log.h>

namespace PLUGIN::VPN {

namespace {

using Tamrel::Service::Firewall::Firewall;
using Tamrel::Service::Firewall::FirewallRuleOptions;
using Tamrel::Service::Firewall::IpLayer;

enum class Rule {
  kPrivateNetworks,  // Firewall::PermitPrivateNetworks
  kDhcpPermit,       // the policy's own: UDP remote port 67, permit
  kVpnTunnel,        // Firewall::PermitVpnTunnel
  kLoopbackPermit,   // the policy's own: loopback flag, permit and clear the action right
  kDnsPortBlocks,    // Firewall::BlockDnsPorts
  kOutsideDns,       // Firewall::BlockOutsideDns
  kBlockAll,         // the policy's own: the whole layer, block
};

struct KillSwitchRow {
  const char* what;  // for the log when a block is missing
  Rule rule;
  bool ipv6;  // the policy's own rows: the IPv6 layers instead of the IPv4 ones
  const wchar_t* name;
  const wchar_t* description;
};

constexpr KillSwitchRow kKillSwitch[] = {
    {"private networks", Rule::kPrivateNetworks, false, nullptr, nullptr},
    {"DHCP", Rule::kDhcpPermit, false, L"Tamrel permit DHCP", L"Permit 67 UDP port"},
    {"VPN tunnel", Rule::kVpnTunnel, false, nullptr, nullptr},
    {"IPv4 loopback", Rule::kLoopbackPermit, false, L"Tamrel permit IPv4 loopback",
     L"Permit IPv4 loopback traffic"},
    {"IPv6 loopback", Rule::kLoopbackPermit, true, L"Tamrel permit IPv6 loopback",
     L"Permit IPv6 loopback traffic"},
    {"DNS port blocks", Rule::kDnsPortBlocks, false, nullptr, nullptr},
    {"outside DNS", Rule::kOutsideDns, false, nullptr, nullptr},  // then the UDP 53 permit
    {"block all IPv4", Rule::kBlockAll, false, L"Tamrel block IPv4", L"Block all IPv4 traffic"},
    {"block all IPv6", Rule::kBlockAll, true, L"Tamrel block IPv6", L"Block all IPv6 traffic"},
};

constexpr UINT32 kActionPermit = 2;
constexpr UINT32 kDhcpWeight = 4;
constexpr UINT16 kDhcpServerPort = 67;

// One filter per layer of the row's list; false when one of them was not added.
bool AddOwnRow(Firewall& firewall, const IpLayer& layers, const FirewallRuleOptions& options,
               const KillSwitchRow& row) {
  const auto sublayer = firewall.SublayerFor(options);
  if (!sublayer) return false;
  FWPM_DISPLAY_DATA0 display{const_cast<wchar_t*>(row.name), const_cast<wchar_t*>(row.description)};
  const BOOL persistent = options.persistent != 0 ? TRUE : FALSE;
  bool all_added = true;
  for (const UINT32 layer : row.ipv6 ? layers.ipv6_layers : layers.ipv4_layers) {
    GUID key{};
    switch (row.rule) {
      case Rule::kDhcpPermit:
        key = sublayer->CreateRemoteUdpPortFilter(&display, kActionPermit, layer, kDhcpWeight,
                                                  kDhcpServerPort, persistent);
        break;
      case Rule::kLoopbackPermit:
        key = sublayer->CreateLoopbackFilter(&display, layer, persistent);
        break;
      case Rule::kBlockAll:
        key = sublayer->CreateLayerFilter(&display, layer, persistent);
        break;
      default:
        return false;
    }
    if (key == GUID{}) all_added = false;
    firewall.Record(Tamrel::Service::Firewall::kRecordOther, key);
  }
  return all_added;
}

}  // namespace

bool ApplyKillSwitch(Firewall& firewall, const IpLayer& layers,
                     const FirewallRuleOptions& options) {
  // Every row is tried even after a block is missing: each block that can be added narrows
  // what leaves while the caller reports the kill switch incomplete.
  bool blocks_complete = true;
  for (const KillSwitchRow& row : kKillSwitch) {
    bool block_added = true;
    switch (row.rule) {
      case Rule::kPrivateNetworks:
        firewall.PermitPrivateNetworks(options);
        break;
      case Rule::kVpnTunnel:
        firewall.PermitVpnTunnel(options);
        break;
      case Rule::kDnsPortBlocks:
        block_added = firewall.BlockDnsPorts(options);
        break;
      case Rule::kOutsideDns:
        // Without a tunnel index the callout filter fails; the DNS-port blocks still hold, and
        // the UDP 53 permit is then never added.
        firewall.BlockOutsideDns(options);
        break;
      case Rule::kBlockAll:
        block_added = AddOwnRow(firewall, layers, options, row);
        break;
      case Rule::kDhcpPermit:
      case Rule::kLoopbackPermit:
        AddOwnRow(firewall, layers, options, row);
        break;
    }
    if (!block_added) {
      PLOG_ERROR << "kill switch rule not added: " << row.what;
      blocks_complete = false;
    }
  }
  return blocks_complete;
}

}  // namespace PLUGIN::VPN
