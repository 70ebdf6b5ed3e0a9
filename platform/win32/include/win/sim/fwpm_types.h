// Management-API structures of the filtering engine (fwpmtypes.h) for the simulated machine,
// with the documented field order.
#pragma once

#include "win/sim/base.h"
#include "win/sim/fwp_types.h"
#include "win/sim/fwpm_flags.h"

struct FWPM_DISPLAY_DATA0 {
  wchar_t* name;
  wchar_t* description;
};

struct FWPM_SESSION0 {
  GUID sessionKey;
  FWPM_DISPLAY_DATA0 displayData;
  UINT32 flags;
  UINT32 txnWaitTimeoutInMSec;
  DWORD processId;
  void* sid;
  wchar_t* username;
  BOOL kernelMode;
};

struct FWPM_PROVIDER0 {
  GUID providerKey;
  FWPM_DISPLAY_DATA0 displayData;
  UINT32 flags;
  FWP_BYTE_BLOB providerData;
  wchar_t* serviceName;
};

struct FWPM_SUBLAYER0 {
  GUID subLayerKey;
  FWPM_DISPLAY_DATA0 displayData;
  UINT32 flags;
  GUID* providerKey;
  FWP_BYTE_BLOB providerData;
  UINT16 weight;
};

struct FWPM_CALLOUT0 {
  GUID calloutKey;
  FWPM_DISPLAY_DATA0 displayData;
  UINT32 flags;
  GUID* providerKey;
  FWP_BYTE_BLOB providerData;
  GUID applicableLayer;
  UINT32 calloutId;
};

enum FWPM_PROVIDER_CONTEXT_TYPE {
  FWPM_IPSEC_KEYING_CONTEXT = 0,
  FWPM_IPSEC_IKE_QM_TRANSPORT_CONTEXT = 1,
  FWPM_IPSEC_IKE_QM_TUNNEL_CONTEXT = 2,
  FWPM_IPSEC_AUTHIP_QM_TRANSPORT_CONTEXT = 3,
  FWPM_IPSEC_AUTHIP_QM_TUNNEL_CONTEXT = 4,
  FWPM_IPSEC_IKE_MM_CONTEXT = 5,
  FWPM_IPSEC_AUTHIP_MM_CONTEXT = 6,
  FWPM_CLASSIFY_OPTIONS_CONTEXT = 7,
  FWPM_GENERAL_CONTEXT = 8,
  FWPM_IPSEC_IKEV2_QM_TUNNEL_CONTEXT = 9,
  FWPM_IPSEC_IKEV2_MM_CONTEXT = 10,
  FWPM_IPSEC_DOSP_CONTEXT = 11,
  FWPM_PROVIDER_CONTEXT_TYPE_MAX = 12
};

// Policies of the IPsec context types; the simulated engine keeps general contexts only.
struct IPSEC_KEYING_POLICY0;
struct IPSEC_TRANSPORT_POLICY1;
struct IPSEC_TUNNEL_POLICY1;
struct IKEEXT_POLICY1;
struct FWPM_CLASSIFY_OPTIONS0;
struct IPSEC_DOSP_OPTIONS0;

struct FWPM_PROVIDER_CONTEXT1 {
  GUID providerContextKey;
  FWPM_DISPLAY_DATA0 displayData;
  UINT32 flags;
  GUID* providerKey;
  FWP_BYTE_BLOB providerData;
  FWPM_PROVIDER_CONTEXT_TYPE type;
  union {
    IPSEC_KEYING_POLICY0* keyingPolicy;
    IPSEC_TRANSPORT_POLICY1* ikeQmTransportPolicy;
    IPSEC_TUNNEL_POLICY1* ikeQmTunnelPolicy;
    IPSEC_TRANSPORT_POLICY1* authipQmTransportPolicy;
    IPSEC_TUNNEL_POLICY1* authipQmTunnelPolicy;
    IKEEXT_POLICY1* ikeMmPolicy;
    IKEEXT_POLICY1* authIpMmPolicy;
    FWP_BYTE_BLOB* dataBuffer;
    FWPM_CLASSIFY_OPTIONS0* classifyOptions;
    IPSEC_TUNNEL_POLICY1* ikeV2QmTunnelPolicy;
    IKEEXT_POLICY1* ikeV2MmPolicy;
    IPSEC_DOSP_OPTIONS0* idpOptions;
  };
  UINT64 providerContextId;
};

struct FWPM_PROVIDER_CONTEXT_ENUM_TEMPLATE0 {
  GUID* providerKey;
  FWPM_PROVIDER_CONTEXT_TYPE providerContextType;
};

struct FWPM_ACTION0 {
  FWP_ACTION_TYPE type;
  union {
    GUID filterType;
    GUID calloutKey;
  };
};

struct FWPM_FILTER_CONDITION0 {
  GUID fieldKey;
  FWP_MATCH_TYPE matchType;
  FWP_CONDITION_VALUE0 conditionValue;
};

struct FWPM_FILTER0 {
  GUID filterKey;
  FWPM_DISPLAY_DATA0 displayData;
  UINT32 flags;
  GUID* providerKey;
  FWP_BYTE_BLOB providerData;
  GUID layerKey;
  GUID subLayerKey;
  FWP_VALUE0 weight;
  UINT32 numFilterConditions;
  FWPM_FILTER_CONDITION0* filterCondition;
  FWPM_ACTION0 action;
  union {
    UINT64 rawContext;
    GUID providerContextKey;
  };
  GUID* reserved;
  UINT64 filterId;
  FWP_VALUE0 effectiveWeight;
};

struct FWPM_FILTER_ENUM_TEMPLATE0 {
  GUID* providerKey;
  GUID layerKey;
  FWP_FILTER_ENUM_TYPE enumType;
  UINT32 flags;
  FWPM_PROVIDER_CONTEXT_ENUM_TEMPLATE0* providerContextTemplate;
  UINT32 numFilterConditions;
  FWPM_FILTER_CONDITION0* filterCondition;
  UINT32 actionMask;
  GUID* calloutKey;
};

struct FWPM_CALLOUT_ENUM_TEMPLATE0 {
  GUID* providerKey;
  GUID layerKey;
};
