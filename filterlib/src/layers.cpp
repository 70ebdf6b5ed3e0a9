#include "layers.h"

#include <stdexcept>

namespace sievra {

const GUID& GetLayerKey(UINT32 layer) {
  switch (layer) {
    case 0:
      return FWPM_LAYER_ALE_FLOW_ESTABLISHED_V4;
    case 1:
      return FWPM_LAYER_ALE_FLOW_ESTABLISHED_V6;
    case 2:
      return FWPM_LAYER_ALE_AUTH_CONNECT_V4;
    case 3:
      return FWPM_LAYER_ALE_AUTH_CONNECT_V6;
    case 4:
      return FWPM_LAYER_ALE_BIND_REDIRECT_V4;
    case 5:
      return FWPM_LAYER_ALE_BIND_REDIRECT_V6;
    case 6:
      return FWPM_LAYER_ALE_CONNECT_REDIRECT_V4;
    case 7:
      return FWPM_LAYER_OUTBOUND_IPPACKET_V4;
    default:
      throw std::invalid_argument("Invalid layer");
  }
}

}  // namespace sievra
