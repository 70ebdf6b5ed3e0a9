#include "display.h"
#include "firewall/rules.h"

namespace Tamrel::Service::Firewall {
namespace {

// A file or a folder counts; a failed test counts as absent.
bool ExistsOnDisk(const std::wstring& path) {
  return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

}  // namespace

AppFilter::AppFilter(std::shared_ptr<Sievra> holder, std::shared_ptr<IpLayer> layers)
    : holder_(std::move(holder)), layers_(std::move(layers)) {}

void AppFilter::PermitApps(std::vector<std::wstring> programs) {
  const auto sublayer = holder_ ? holder_->DynamicSublayer : nullptr;
  if (!sublayer) return;
  const FWPM_DISPLAY_DATA0 display =
      Display(L"Tamrel permit app", L"Allow app to bypass VPN tunnel");
  for (const std::wstring& program : programs) {
    if (permitted_.count(program) != 0 || !ExistsOnDisk(program)) continue;
    GUID first{};
    for (std::size_t i = 0; i < layers_->ipv4_layers.size(); ++i) {
      const GUID key =
          sublayer->CreateAppFilter(&display, layers_->ipv4_layers[i], program.c_str());
      if (i == 0) first = key;
    }
    permitted_.emplace(program, first);
  }
}

}  // namespace Tamrel::Service::Firewall
