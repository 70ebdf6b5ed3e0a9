// One sublayer of a provider wrapper. Each filter operation fixes the action, weight or
// persistence of one kind of rule and prints one line with the library's result.
//
// Every operation returns the new filter's key, or an all-zero key when no filter was added
// (library error, library exception, or a key that could not be made).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "sievra/sievra.h"
#include "wfp_wrappers/provider.h"

namespace Tamrel::NetworkFilter {

class SubLayer {
 public:
  SubLayer(std::shared_ptr<Sievra> provider, const GUID& sublayer_id)
      : sublayer_id_(sublayer_id), provider_(std::move(provider)) {}

  GUID CreateRemoteNetworkIPv4Filter(const FWPM_DISPLAY_DATA0* display, UINT32 action, UINT32 layer,
                                     UINT32 weight, const Ipv4Network& network, BOOL persistent);
  GUID CreateRemoteUdpPortFilter(const FWPM_DISPLAY_DATA0* display, UINT32 action, UINT32 layer,
                                 UINT32 weight, UINT16 port, BOOL persistent);
  // Always a block (action 1, weight 3) of remote TCP port 53.
  GUID CreateRemoteTcpPortFilter(const FWPM_DISPLAY_DATA0* display, UINT32 layer, BOOL persistent);
  // Blocks the whole layer (action 0, weight 1).
  GUID CreateLayerFilter(const FWPM_DISPLAY_DATA0* display, UINT32 layer, BOOL persistent);
  // Permits one program (action 2, weight 14), not persistent.
  GUID CreateAppFilter(const FWPM_DISPLAY_DATA0* display, UINT32 layer, const wchar_t* path);
  // Permits one interface (action 2, weight 4), not persistent.
  GUID CreateNetInterfaceFilter(const FWPM_DISPLAY_DATA0* display, UINT32 layer, UINT32 index);
  // Loopback traffic, permit with the action right cleared (action 3, weight 2).
  GUID CreateLoopbackFilter(const FWPM_DISPLAY_DATA0* display, UINT32 layer, BOOL persistent);
  // DNS outside the tunnel adapter `index` goes to the block-DNS callout (layer 7, action 4,
  // weight 4), not persistent.
  GUID BlockOutsideDns(const FWPM_DISPLAY_DATA0* display, UINT32 index);

  // Hands one program's connections at `layer` to the callout with the context (action 4,
  // weight 15), not persistent. 0 and the key (also kept in redirect_filters()) when the filter
  // was added; otherwise the failure, and nothing is kept.
  DWORD CreateRedirectAppFilter(const FWPM_DISPLAY_DATA0* display, UINT32 layer,
                                const GUID* callout_key, const GUID* context_key,
                                const std::wstring& path, GUID* out_key);

  const GUID& sublayer_id() const { return sublayer_id_; }
  const std::shared_ptr<Sievra>& provider() const { return provider_; }
  // Keys of the split-tunnel redirect filters added through this sublayer.
  std::vector<GUID>& redirect_filters() { return redirect_filters_; }

 private:
  GUID sublayer_id_;
  std::shared_ptr<Sievra> provider_;
  std::vector<GUID> redirect_filters_;
};

}  // namespace Tamrel::NetworkFilter
