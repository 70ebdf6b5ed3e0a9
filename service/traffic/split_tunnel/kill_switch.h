// The kill switch of the bypass policy, its rules in the order they are added.
#pragma once

#include "firewall/rules.h"

namespace PLUGIN::VPN {

// Adds every row through the firewall object (its operations) or the firewall's sublayer (the
// rows the policy adds itself), all of them also after a block failed. True only when every
// block row (DNS ports, block-all) was added; permits that fail are left to the wrappers'
// console lines and fail closed.
bool ApplyKillSwitch(Tamrel::Service::Firewall::Firewall& firewall,
                     const Tamrel::Service::Firewall::IpLayer& layers,
                     const Tamrel::Service::Firewall::FirewallRuleOptions& options);

}  // namespace PLUGIN::VPN
