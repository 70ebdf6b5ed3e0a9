// Tells the callout driver which programs to redirect and where to: two redirect callouts under
// the keys the driver registers, one context with the IPv4 address, one filter per program and
// layer. Everything lives in a dynamic session of its own and goes when this object goes.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "wfp_wrappers/provider.h"
#include "wfp_wrappers/sublayer.h"

namespace Tamrel::Service::SplitTunneling {

// The driver relies on these keys.
inline constexpr GUID kConnectRedirectCalloutKey{
    0xd3ae3667, 0x1d91, 0x423d, {0x9b, 0x07, 0xd5, 0x30, 0xc1, 0x8f, 0x74, 0x6d}};
inline constexpr GUID kBindRedirectCalloutKey{
    0x2f8e3036, 0x6b6b, 0x49e7, {0x88, 0x5b, 0xa9, 0x63, 0x62, 0x30, 0x40, 0xfd}};

class SplitTunnelNetworkFilters {
 public:
  // Answered when the provider or the sublayer could not be made.
  static constexpr DWORD kNotInitialized = ERROR_NOT_READY;

  void Initialize();
  // Bypass: the programs' connections go to `address` (the local network address).
  // 0 when the callouts, the context and the transaction went through; otherwise the failure.
  // An address that is not an IPv4 address other than 0.0.0.0 is refused with 87 (logged) and
  // nothing is added.
  DWORD ExcludeApps(const std::vector<std::wstring>& apps, const std::string& address);
  // Route: the programs' connections go to `address` (the tunnel address).
  DWORD IncludeApps(const std::vector<std::wstring>& apps, const std::string& address);

  const std::shared_ptr<NetworkFilter::Sievra>& sievra() const { return _sievra; }
  const std::shared_ptr<NetworkFilter::SubLayer>& sublayer() const { return _subLayer; }

 private:
  // Refuses an address that would give the driver 0.0.0.0, then adds the redirect set with the
  // layers in the given order; `operation` names the caller in the log.
  DWORD Redirect(const char* operation, const std::vector<std::wstring>& apps,
                 const std::string& address, const UINT32 (&layer_order)[2]);

  std::shared_ptr<NetworkFilter::Sievra> _sievra;
  std::shared_ptr<NetworkFilter::SubLayer> _subLayer;
};

}  // namespace Tamrel::Service::SplitTunneling
