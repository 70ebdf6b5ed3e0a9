#include "layer_fields.h"

#include <cstring>
#include <initializer_list>

#include "layers.h"
#include "win/sim/fwpm_guids.h"

namespace winsim::wfp {
namespace {

DWORD Code(HRESULT hr) { return static_cast<DWORD>(hr); }

enum Field : unsigned {
  kLocalAddress = 1u << 0,
  kRemoteAddress = 1u << 1,
  kLocalPort = 1u << 2,
  kRemotePort = 1u << 3,
  kProtocol = 1u << 4,
  kLocalInterface = 1u << 5,
  kInterfaceIndex = 1u << 6,
  kFlags = 1u << 7,
  kAppId = 1u << 8,
  kUserId = 1u << 9,
};

struct FieldKey {
  const GUID* key;
  Field field;
};
constexpr FieldKey kFieldKeys[] = {
    {&FWPM_CONDITION_IP_LOCAL_ADDRESS, kLocalAddress},
    {&FWPM_CONDITION_IP_REMOTE_ADDRESS, kRemoteAddress},
    {&FWPM_CONDITION_IP_LOCAL_PORT, kLocalPort},
    {&FWPM_CONDITION_IP_REMOTE_PORT, kRemotePort},
    {&FWPM_CONDITION_IP_PROTOCOL, kProtocol},
    {&FWPM_CONDITION_IP_LOCAL_INTERFACE, kLocalInterface},
    {&FWPM_CONDITION_INTERFACE_INDEX, kInterfaceIndex},
    {&FWPM_CONDITION_FLAGS, kFlags},
    {&FWPM_CONDITION_ALE_APP_ID, kAppId},
    {&FWPM_CONDITION_ALE_USER_ID, kUserId},
};

// The documented fields of each layer, among those this engine knows; V4 and V6 alike.
constexpr unsigned kIpPacket =
    kLocalAddress | kRemoteAddress | kLocalInterface | kFlags | kInterfaceIndex;
constexpr unsigned kIpForward = kLocalInterface | kFlags;
constexpr unsigned kTransport = kProtocol | kLocalAddress | kRemoteAddress | kLocalPort |
                                kRemotePort | kLocalInterface | kInterfaceIndex | kFlags;
constexpr unsigned kStream = kLocalAddress | kRemoteAddress | kLocalPort | kRemotePort | kFlags;
constexpr unsigned kResourceAssignment =
    kAppId | kUserId | kLocalAddress | kLocalPort | kProtocol | kLocalInterface | kFlags;
constexpr unsigned kListen =
    kAppId | kUserId | kLocalAddress | kLocalPort | kLocalInterface | kFlags;
constexpr unsigned kAuth = kAppId | kUserId | kLocalAddress | kRemoteAddress | kLocalPort |
                           kRemotePort | kProtocol | kLocalInterface | kInterfaceIndex | kFlags;
constexpr unsigned kFlowEstablished = kAppId | kUserId | kLocalAddress | kRemoteAddress |
                                      kLocalPort | kRemotePort | kProtocol | kLocalInterface |
                                      kFlags;
constexpr unsigned kConnectRedirect = kAppId | kUserId | kLocalAddress | kRemoteAddress |
                                      kLocalPort | kRemotePort | kProtocol | kFlags;
constexpr unsigned kBindRedirect =
    kAppId | kUserId | kLocalAddress | kLocalPort | kProtocol | kFlags;

struct LayerFields {
  const GUID* layer;
  unsigned fields;
  bool v6;
};
constexpr LayerFields kLayers[] = {
    {&FWPM_LAYER_INBOUND_IPPACKET_V4, kIpPacket, false},
    {&FWPM_LAYER_INBOUND_IPPACKET_V6, kIpPacket, true},
    {&FWPM_LAYER_OUTBOUND_IPPACKET_V4, kIpPacket, false},
    {&FWPM_LAYER_OUTBOUND_IPPACKET_V6, kIpPacket, true},
    {&FWPM_LAYER_IPFORWARD_V4, kIpForward, false},
    {&FWPM_LAYER_IPFORWARD_V6, kIpForward, true},
    {&FWPM_LAYER_INBOUND_TRANSPORT_V4, kTransport, false},
    {&FWPM_LAYER_INBOUND_TRANSPORT_V6, kTransport, true},
    {&FWPM_LAYER_OUTBOUND_TRANSPORT_V4, kTransport, false},
    {&FWPM_LAYER_OUTBOUND_TRANSPORT_V6, kTransport, true},
    {&FWPM_LAYER_STREAM_V4, kStream, false},
    {&FWPM_LAYER_STREAM_V6, kStream, true},
    {&FWPM_LAYER_DATAGRAM_DATA_V4, kTransport, false},
    {&FWPM_LAYER_DATAGRAM_DATA_V6, kTransport, true},
    {&FWPM_LAYER_ALE_RESOURCE_ASSIGNMENT_V4, kResourceAssignment, false},
    {&FWPM_LAYER_ALE_RESOURCE_ASSIGNMENT_V6, kResourceAssignment, true},
    {&FWPM_LAYER_ALE_AUTH_LISTEN_V4, kListen, false},
    {&FWPM_LAYER_ALE_AUTH_LISTEN_V6, kListen, true},
    {&FWPM_LAYER_ALE_AUTH_RECV_ACCEPT_V4, kAuth, false},
    {&FWPM_LAYER_ALE_AUTH_RECV_ACCEPT_V6, kAuth, true},
    {&FWPM_LAYER_ALE_AUTH_CONNECT_V4, kAuth, false},
    {&FWPM_LAYER_ALE_AUTH_CONNECT_V6, kAuth, true},
    {&FWPM_LAYER_ALE_FLOW_ESTABLISHED_V4, kFlowEstablished, false},
    {&FWPM_LAYER_ALE_FLOW_ESTABLISHED_V6, kFlowEstablished, true},
    {&FWPM_LAYER_ALE_CONNECT_REDIRECT_V4, kConnectRedirect, false},
    {&FWPM_LAYER_ALE_CONNECT_REDIRECT_V6, kConnectRedirect, true},
    {&FWPM_LAYER_ALE_BIND_REDIRECT_V4, kBindRedirect, false},
    {&FWPM_LAYER_ALE_BIND_REDIRECT_V6, kBindRedirect, true},
};

bool OneOf(std::uint32_t type, std::initializer_list<std::uint32_t> types) {
  for (std::uint32_t t : types) {
    if (t == type) return true;
  }
  return false;
}

// The value types a field takes; a range takes the same types for its ends.
bool TakesScalar(Field field, bool v6, std::uint32_t type) {
  switch (field) {
    case kLocalAddress:
    case kRemoteAddress:
      return v6 ? type == FWP_BYTE_ARRAY16_TYPE : type == FWP_UINT32;
    case kLocalPort:
    case kRemotePort:
      return type == FWP_UINT16;
    case kProtocol:
      return type == FWP_UINT8;
    case kLocalInterface:
      return type == FWP_UINT64;
    case kInterfaceIndex:
    case kFlags:
      return type == FWP_UINT32;
    case kAppId:
      return type == FWP_BYTE_BLOB_TYPE;
    case kUserId:
      return type == FWP_SECURITY_DESCRIPTOR_TYPE;
  }
  return false;
}

bool Takes(Field field, bool v6, const Value& value) {
  if (value.type == FWP_RANGE_TYPE) {
    return value.range.size() == 2 && TakesScalar(field, v6, value.range[0].type) &&
           TakesScalar(field, v6, value.range[1].type);
  }
  if ((field == kLocalAddress || field == kRemoteAddress) &&
      OneOf(value.type, {FWP_V4_ADDR_MASK, FWP_V6_ADDR_MASK})) {
    return value.type == (v6 ? FWP_V6_ADDR_MASK : FWP_V4_ADDR_MASK);
  }
  return TakesScalar(field, v6, value.type);
}

}  // namespace

DWORD CheckConditionAtLayer(const GUID& layer, const Condition& condition) {
  const LayerFields* at = nullptr;
  for (const LayerFields& l : kLayers) {
    if (*l.layer == layer) at = &l;
  }
  const FieldKey* field = nullptr;
  for (const FieldKey& f : kFieldKeys) {
    if (*f.key == condition.field) field = &f;
  }
  if (at == nullptr || field == nullptr || (at->fields & field->field) == 0) {
    return Code(FWP_E_CONDITION_NOT_FOUND);
  }
  if (!Takes(field->field, at->v6, condition.value)) return Code(FWP_E_TYPE_MISMATCH);
  return ERROR_SUCCESS;
}

}  // namespace winsim::wfp
