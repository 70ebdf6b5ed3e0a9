#include "display.h"
#include "firewall/rules.h"

namespace Tamrel::Service::Firewall {

PermittedRemoteAddress::PermittedRemoteAddress(std::shared_ptr<IpLayer> layers,
                                               std::shared_ptr<Sievra> holder)
    : layers_(std::move(layers)), holder_(std::move(holder)) {}

void PermittedRemoteAddress::PermitAddress(const std::string& address) {
  const auto sublayer = holder_ ? holder_->DynamicSublayer : nullptr;
  if (!sublayer || permitted_.count(address) != 0) return;
  const FWPM_DISPLAY_DATA0 display = Display(L"Halvex permit remote address", L"");
  const Ipv4Network network{address.c_str(), "255.255.255.255"};
  GUID first{};
  for (std::size_t i = 0; i < layers_->ipv4_layers.size(); ++i) {
    const GUID key = sublayer->CreateRemoteNetworkIPv4Filter(&display, 2, layers_->ipv4_layers[i],
                                                             14, network, FALSE);
    if (i == 0) first = key;
  }
  permitted_.emplace(address, first);
}

}  // namespace Tamrel::Service::Firewall
