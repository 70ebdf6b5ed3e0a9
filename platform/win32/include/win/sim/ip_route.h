// IP Helper adapter information, best interface, interface entries and the IPv4 forwarding
// table (iptypes.h, ipmib.h, netioapi.h) over the simulated machine's network document.
#pragma once

#include "win/sim/base.h"
#include "win/sim/icmpapi.h"
#include "win/sim/if_table.h"
#include "win/sim/iphlp.h"

#ifndef ERROR_OBJECT_ALREADY_EXISTS
#define ERROR_OBJECT_ALREADY_EXISTS 5010L
#endif
#ifndef ERROR_BAD_ARGUMENTS
#define ERROR_BAD_ARGUMENTS 160L
#endif
#ifndef ERROR_CAN_NOT_COMPLETE
#define ERROR_CAN_NOT_COMPLETE 1003L
#endif
#ifndef ERROR_NETWORK_UNREACHABLE
#define ERROR_NETWORK_UNREACHABLE 1231L
#endif

// GetAdaptersInfo (iptypes.h).
#define MAX_ADAPTER_NAME_LENGTH 256
#define MAX_ADAPTER_DESCRIPTION_LENGTH 128
#define MIB_IF_TYPE_OTHER 1
#define MIB_IF_TYPE_ETHERNET 6
#define MIB_IF_TYPE_LOOPBACK 24

struct IP_ADDRESS_STRING {
  char String[4 * 4];
};
using IP_MASK_STRING = IP_ADDRESS_STRING;
using PIP_ADDRESS_STRING = IP_ADDRESS_STRING*;

struct IP_ADDR_STRING {
  IP_ADDR_STRING* Next;
  IP_ADDRESS_STRING IpAddress;
  IP_MASK_STRING IpMask;
  DWORD Context;
};
using PIP_ADDR_STRING = IP_ADDR_STRING*;

struct IP_ADAPTER_INFO {
  IP_ADAPTER_INFO* Next;
  DWORD ComboIndex;
  char AdapterName[MAX_ADAPTER_NAME_LENGTH + 4];
  char Description[MAX_ADAPTER_DESCRIPTION_LENGTH + 4];
  UINT AddressLength;
  BYTE Address[MAX_ADAPTER_ADDRESS_LENGTH];
  DWORD Index;
  UINT Type;
  UINT DhcpEnabled;
  PIP_ADDR_STRING CurrentIpAddress;
  IP_ADDR_STRING IpAddressList;
  IP_ADDR_STRING GatewayList;
  IP_ADDR_STRING DhcpServer;
  BOOL HaveWins;
  IP_ADDR_STRING PrimaryWinsServer;
  IP_ADDR_STRING SecondaryWinsServer;
  std::int64_t LeaseObtained;  // time_t
  std::int64_t LeaseExpires;
};
using PIP_ADAPTER_INFO = IP_ADAPTER_INFO*;

// The machine's adapters that have IPv4 bound, loopback left out, in the document's order, with
// every state. A missing gateway reads "0.0.0.0", as Windows shows it. ERROR_BUFFER_OVERFLOW
// with *SizePointer set when the buffer is missing or short; ERROR_NO_DATA when none.
WINSIM_API ULONG WINAPI GetAdaptersInfo(PIP_ADAPTER_INFO AdapterInfo, PULONG SizePointer);

// The index of the up interface with the best route to the address (network byte order):
// longest prefix over the forwarding table and the adapters' own subnets, then the lowest route
// plus interface metric. ERROR_NETWORK_UNREACHABLE when nothing routes there.
WINSIM_API DWORD WINAPI GetBestInterface(IPAddr dwDestAddr, PDWORD pdwBestIfIndex);

// The IPv4 forwarding table (ipmib.h).
enum MIB_IPFORWARD_TYPE {
  MIB_IPROUTE_TYPE_OTHER = 1,
  MIB_IPROUTE_TYPE_INVALID = 2,
  MIB_IPROUTE_TYPE_DIRECT = 3,
  MIB_IPROUTE_TYPE_INDIRECT = 4
};

enum NL_ROUTE_PROTOCOL {
  RouteProtocolOther = 1,
  RouteProtocolLocal = 2,
  RouteProtocolNetMgmt = 3,
  MIB_IPPROTO_OTHER = 1,
  MIB_IPPROTO_LOCAL = 2,
  MIB_IPPROTO_NETMGMT = 3,
  MIB_IPPROTO_ICMP = 4,
  MIB_IPPROTO_DHCP = 7,
  MIB_IPPROTO_NT_AUTOSTATIC = 10002,
  MIB_IPPROTO_NT_STATIC = 10006,
  MIB_IPPROTO_NT_STATIC_NON_DOD = 10007
};
using MIB_IPFORWARD_PROTO = NL_ROUTE_PROTOCOL;

struct MIB_IPFORWARDROW {
  DWORD dwForwardDest;
  DWORD dwForwardMask;
  DWORD dwForwardPolicy;
  DWORD dwForwardNextHop;
  IF_INDEX dwForwardIfIndex;
  union {
    DWORD dwForwardType;
    MIB_IPFORWARD_TYPE ForwardType;
  };
  union {
    DWORD dwForwardProto;
    MIB_IPFORWARD_PROTO ForwardProto;
  };
  DWORD dwForwardAge;
  DWORD dwForwardNextHopAS;
  DWORD dwForwardMetric1;
  DWORD dwForwardMetric2;
  DWORD dwForwardMetric3;
  DWORD dwForwardMetric4;
  DWORD dwForwardMetric5;
};
using PMIB_IPFORWARDROW = MIB_IPFORWARDROW*;

struct MIB_IPFORWARDTABLE {
  DWORD dwNumEntries;
  MIB_IPFORWARDROW table[ANY_SIZE];
};
using PMIB_IPFORWARDTABLE = MIB_IPFORWARDTABLE*;

// Adds the route. A route is the same route when destination, mask, next hop and interface are
// equal: ERROR_OBJECT_ALREADY_EXISTS. ERROR_INVALID_PARAMETER for a null row, a protocol other
// than MIB_IPPROTO_NETMGMT, a mask that is no subnet mask, a destination with bits outside its
// mask, or an interface that no adapter has.
WINSIM_API DWORD WINAPI CreateIpForwardEntry(PMIB_IPFORWARDROW pRoute);
// Deletes the route with that destination, mask, next hop and interface; ERROR_NOT_FOUND when
// there is none.
WINSIM_API DWORD WINAPI DeleteIpForwardEntry(PMIB_IPFORWARDROW pRoute);
// The routes in table order, or with bOrder sorted by destination, protocol, policy and next
// hop. ERROR_INSUFFICIENT_BUFFER with *pdwSize set when the buffer is missing or short;
// ERROR_NO_DATA when the table is empty.
WINSIM_API DWORD WINAPI GetIpForwardTable(PMIB_IPFORWARDTABLE pIpForwardTable, PULONG pdwSize,
                                          BOOL bOrder);

// Interface entries (netioapi.h).
using ADDRESS_FAMILY = USHORT;
#define ScopeLevelCount 16

enum NL_ROUTER_DISCOVERY_BEHAVIOR {
  RouterDiscoveryDisabled = 0,
  RouterDiscoveryEnabled,
  RouterDiscoveryDhcp,
  RouterDiscoveryUnchanged = -1
};

enum NL_LINK_LOCAL_ADDRESS_BEHAVIOR {
  LinkLocalAlwaysOff = 0,
  LinkLocalDelayed,
  LinkLocalAlwaysOn,
  LinkLocalUnchanged = -1
};

struct NL_INTERFACE_OFFLOAD_ROD {
  BOOLEAN NlChecksumSupported : 1;
  BOOLEAN NlOptionsSupported : 1;
  BOOLEAN TlDatagramChecksumSupported : 1;
  BOOLEAN TlStreamChecksumSupported : 1;
  BOOLEAN TlStreamOptionsSupported : 1;
  BOOLEAN FastPathCompatible : 1;
  BOOLEAN TlLargeSendOffloadSupported : 1;
  BOOLEAN TlGiantSendOffloadSupported : 1;
};

struct MIB_IPINTERFACE_ROW {
  ADDRESS_FAMILY Family;
  NET_LUID InterfaceLuid;
  NET_IFINDEX InterfaceIndex;
  ULONG MaxReassemblySize;
  ULONG64 InterfaceIdentifier;
  ULONG MinRouterAdvertisementInterval;
  ULONG MaxRouterAdvertisementInterval;
  BOOLEAN AdvertisingEnabled;
  BOOLEAN ForwardingEnabled;
  BOOLEAN WeakHostSend;
  BOOLEAN WeakHostReceive;
  BOOLEAN UseAutomaticMetric;
  BOOLEAN UseNeighborUnreachabilityDetection;
  BOOLEAN ManagedAddressConfigurationSupported;
  BOOLEAN OtherStatefulConfigurationSupported;
  BOOLEAN AdvertiseDefaultRoute;
  NL_ROUTER_DISCOVERY_BEHAVIOR RouterDiscoveryBehavior;
  ULONG DadTransmits;
  ULONG BaseReachableTime;
  ULONG RetransmitTime;
  ULONG PathMtuDiscoveryTimeout;
  NL_LINK_LOCAL_ADDRESS_BEHAVIOR LinkLocalAddressBehavior;
  ULONG LinkLocalAddressTimeout;
  ULONG ZoneIndices[ScopeLevelCount];
  ULONG SitePrefixLength;
  ULONG Metric;
  ULONG NlMtu;
  BOOLEAN Connected;
  BOOLEAN SupportsWakeUpPatterns;
  BOOLEAN SupportsNeighborDiscovery;
  BOOLEAN SupportsRouterDiscovery;
  ULONG ReachableTime;
  NL_INTERFACE_OFFLOAD_ROD TransmitOffload;
  NL_INTERFACE_OFFLOAD_ROD ReceiveOffload;
  BOOLEAN DisableDefaultRoutes;
};
using PMIB_IPINTERFACE_ROW = MIB_IPINTERFACE_ROW*;

// Fills the row of the interface named by InterfaceLuid (or, when that is zero, InterfaceIndex)
// for Family. ERROR_INVALID_PARAMETER for a null row, a family other than AF_INET or AF_INET6,
// or neither LUID nor index given; ERROR_NOT_FOUND when no adapter has that interface with that
// family bound.
WINSIM_API DWORD WINAPI GetIpInterfaceEntry(PMIB_IPINTERFACE_ROW Row);
