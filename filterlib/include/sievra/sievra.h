// Sievra: plain exports over the Windows Filtering Platform management API (fwpuclnt).
//
// Conventions shared by every export:
// - Engine handle: the HANDLE from SievraCreateSession or SievraCreateDynamicSession. Every other
//   export takes it first and hands it to WFP unchanged.
// - Result: a DWORD. 0 is success; any other value is the code the WFP function returned,
//   unchanged, except where an export below says a not-found code becomes 0. The filter builders
//   add one code of their own, SIEVRA_E_INTERFACE_NOT_FOUND.
// - Keys (GUID*, in/out, never null): an all-zero key asks the library for a new one
//   (UuidCreate). The key, given or new, is written back only when the WFP add call returns 0;
//   on failure the caller's GUID keeps what it held.
// - Display data (never null): copied by value for the call; the strings stay the caller's.
// - Provider key of a new object: stored as the object's providerKey pointer; null means none.
// - Persistent (BOOL): non-zero sets the object kind's persistent flag.
// - Missing flag (UINT32*, existence queries): 1 when absent, 0 when present; untouched when the
//   query fails otherwise.
// - Exceptions: bad arguments and failures of the library's own steps throw standard exceptions
//   out of the export (std::invalid_argument "Invalid layer", "Invalid action", "Invalid format";
//   std::out_of_range "Weight is out of range"; std::runtime_error "Failed to create GUID",
//   "Application id resolution failed", "Failed to get network interfaces"). No WFP object is
//   added when one is thrown and the caller's key is untouched. Callers catch them.
// - Threads: no state, no locks, no threads. Serialising the use of one engine handle and its
//   transaction is the caller's affair.
// - Trace: SievraCreateProviderContext and some builders write one line to the debugger output
//   (OutputDebugStringA), "my_test:[<export>] " followed by the arguments.
#pragma once

#include "win/windows.h"
#include "win/fwp.h"

// FilterLayer (UINT32): 0 ALE_FLOW_ESTABLISHED_V4, 1 ALE_FLOW_ESTABLISHED_V6, 2
// ALE_AUTH_CONNECT_V4, 3 ALE_AUTH_CONNECT_V6, 4 ALE_BIND_REDIRECT_V4, 5 ALE_BIND_REDIRECT_V6, 6
// ALE_CONNECT_REDIRECT_V4, 7 OUTBOUND_IPPACKET_V4. Any other number throws "Invalid layer".
typedef UINT32 FilterLayer;

// FilterAction (UINT32): 0 block, 1 block and clear the action right, 2 permit, 3 permit and clear
// the action right, 4 terminating callout (the builder's callout key, which must not be null).
// Any other number, or 4 without a callout key, throws "Invalid action".
typedef UINT32 FilterAction;

// Filter weights run from 0 to 15 (stored as FWP_UINT8); more throws "Weight is out of range".

// Returned by SievraCreateNetInterfaceFilter and BlockOutsideDns when no adapter has the
// interface index (index 0 never matches: an adapter without IPv4 reports IfIndex 0).
#define SIEVRA_E_INTERFACE_NOT_FOUND 0x80040200u

// Argument record of SievraCreateRemoteNetworkIPv4Filter: dotted IPv4 texts.
struct Ipv4Network {
  const char* address;
  const char* mask;
};

// The library's build sets this to export the functions on platforms that need a marker.
#ifndef SIEVRA_API
#define SIEVRA_API
#endif

extern "C" {

// ---- Sessions and transactions ----------------------------------------------------------------

// Opens the local engine (RPC_C_AUTHN_WINNT, no session structure); *engine receives the handle.
SIEVRA_API DWORD SievraCreateSession(HANDLE* engine);
// As SievraCreateSession with FWPM_SESSION_FLAG_DYNAMIC: WFP deletes every object added through
// the handle when it is closed.
SIEVRA_API DWORD SievraCreateDynamicSession(HANDLE* engine);
// Closes the handle; an open transaction of the handle ends unapplied.
SIEVRA_API DWORD SievraDestroySession(HANDLE engine);
// Begins a read-write transaction of the handle.
SIEVRA_API DWORD SievraStartTransaction(HANDLE engine);
SIEVRA_API DWORD SievraCommitTransaction(HANDLE engine);
SIEVRA_API DWORD SievraAbortTransaction(HANDLE engine);

// ---- Providers --------------------------------------------------------------------------------

SIEVRA_API DWORD SievraCreateProvider(HANDLE engine, const FWPM_DISPLAY_DATA0* display,
                                      BOOL persistent, GUID* key);
// Returns 0 with *missing 1 (absent) or 0 (present); any other failure is returned unchanged.
SIEVRA_API DWORD SievraIsProviderRegistered(HANDLE engine, const GUID* key, UINT32* missing);
// Deleting an absent provider is success (0).
SIEVRA_API DWORD SievraDestroyProvider(HANDLE engine, const GUID* key);

// ---- Provider contexts ------------------------------------------------------------------------

// A general context whose data are the size bytes at data (copied by WFP). Writes a trace line
// with the display texts and the data's first four bytes (little endian; fewer when size < 4).
SIEVRA_API DWORD SievraCreateProviderContext(HANDLE engine, const FWPM_DISPLAY_DATA0* display,
                                             const GUID* providerKey, UINT32 size,
                                             const UINT8* data, BOOL persistent, GUID* key);
// Every code is returned unchanged, FWP_E_PROVIDER_CONTEXT_NOT_FOUND included.
SIEVRA_API DWORD SievraDestroyProviderContext(HANDLE engine, const GUID* key);
SIEVRA_API DWORD SievraDoesProviderContextExist(HANDLE engine, const GUID* key, UINT32* missing);

// ---- Callouts ---------------------------------------------------------------------------------

// A callout that uses provider contexts, applicable at the given FilterLayer.
SIEVRA_API DWORD SievraCreateCallout(HANDLE engine, const FWPM_DISPLAY_DATA0* display,
                                     const GUID* providerKey, UINT32 layer, BOOL persistent,
                                     GUID* key);
// Every code is returned unchanged, FWP_E_CALLOUT_NOT_FOUND included.
SIEVRA_API DWORD SievraDestroyCallout(HANDLE engine, const GUID* key);
SIEVRA_API DWORD SievraDoesCalloutExist(HANDLE engine, const GUID* key, UINT32* missing);
// Deletes every callout of the provider; failed deletes are skipped.
SIEVRA_API DWORD SievraDestroyCallouts(HANDLE engine, const GUID* providerKey);

// ---- Sublayers --------------------------------------------------------------------------------

// Note the order: provider key before display data.
SIEVRA_API DWORD SievraCreateSublayer(HANDLE engine, const GUID* providerKey,
                                      const FWPM_DISPLAY_DATA0* display, UINT16 weight,
                                      BOOL persistent, GUID* key);
// Deleting an absent sublayer is success (0).
SIEVRA_API DWORD SievraDestroySublayer(HANDLE engine, const GUID* key);
SIEVRA_API DWORD SievraDoesSublayerExist(HANDLE engine, const GUID* key, UINT32* missing);

// ---- Filters ----------------------------------------------------------------------------------

// Every code is returned unchanged, FWP_E_FILTER_NOT_FOUND included.
SIEVRA_API DWORD SievraDestroyFilter(HANDLE engine, const GUID* key);
SIEVRA_API DWORD SievraDoesFilterExist(HANDLE engine, const GUID* key, UINT32* missing);
// Adds the number of the provider's filters in the sublayer to *count (never reset).
SIEVRA_API DWORD SievraGetSublayerFilterCount(HANDLE engine, const GUID* providerKey,
                                              const GUID* subLayerKey, UINT32* count);
// Deletes every filter of the provider in the sublayer; failed deletes are skipped.
SIEVRA_API DWORD SievraDestroySublayerFilters(HANDLE engine, const GUID* providerKey,
                                              const GUID* subLayerKey);
// As SievraDestroySublayerFilters for the filters whose display name equals name exactly (case
// counts); filters without a name are kept.
SIEVRA_API DWORD SievraDestroySublayerFiltersByName(HANDLE engine, const GUID* providerKey,
                                                    const GUID* subLayerKey, const wchar_t* name);

// ---- Filter builders --------------------------------------------------------------------------
// Each adds one filter. The first seven arguments are the filter prefix: engine, providerKey
// (null: none), subLayerKey (never null), display, layer (FilterLayer), action (FilterAction),
// weight (0-15). Each ends with persistent and key. calloutKey is read only for action 4; a
// providerContextKey that is null or all zero gives a filter without a provider context.
// Checks run in this order: the builder's own steps, action, weight, layer, key creation.

// Matches all traffic of the layer.
SIEVRA_API DWORD SievraCreateLayerFilter(HANDLE engine, const GUID* providerKey,
                                         const GUID* subLayerKey, const FWPM_DISPLAY_DATA0* display,
                                         UINT32 layer, UINT32 action, UINT32 weight,
                                         const GUID* calloutKey, const GUID* providerContextKey,
                                         BOOL persistent, GUID* key);
// Remote address equal to ip (dotted IPv4).
SIEVRA_API DWORD SievraCreateRemoteIPv4Filter(HANDLE engine, const GUID* providerKey,
                                              const GUID* subLayerKey,
                                              const FWPM_DISPLAY_DATA0* display, UINT32 layer,
                                              UINT32 action, UINT32 weight, const GUID* calloutKey,
                                              const GUID* providerContextKey, const char* ip,
                                              BOOL persistent, GUID* key);
// Application id equal to that of the program at appPath (full path).
SIEVRA_API DWORD SievraCreateAppFilter(HANDLE engine, const GUID* providerKey,
                                       const GUID* subLayerKey, const FWPM_DISPLAY_DATA0* display,
                                       UINT32 layer, UINT32 action, UINT32 weight,
                                       const GUID* calloutKey, const GUID* providerContextKey,
                                       const wchar_t* appPath, BOOL persistent, GUID* key);
// IP protocol TCP (6) and remote port equal to port (host order).
SIEVRA_API DWORD SievraCreateRemoteTCPPortFilter(HANDLE engine, const GUID* providerKey,
                                                 const GUID* subLayerKey,
                                                 const FWPM_DISPLAY_DATA0* display, UINT32 layer,
                                                 UINT32 action, UINT32 weight, UINT16 port,
                                                 BOOL persistent, GUID* key);
// IP protocol UDP (17) and remote port equal to port (host order).
SIEVRA_API DWORD SievraCreateRemoteUDPPortFilter(HANDLE engine, const GUID* providerKey,
                                                 const GUID* subLayerKey,
                                                 const FWPM_DISPLAY_DATA0* display, UINT32 layer,
                                                 UINT32 action, UINT32 weight, UINT16 port,
                                                 BOOL persistent, GUID* key);
// Remote address within net {address, mask}.
SIEVRA_API DWORD SievraCreateRemoteNetworkIPv4Filter(
    HANDLE engine, const GUID* providerKey, const GUID* subLayerKey,
    const FWPM_DISPLAY_DATA0* display, UINT32 layer, UINT32 action, UINT32 weight,
    const GUID* calloutKey, const GUID* providerContextKey, const Ipv4Network* net, BOOL persistent,
    GUID* key);
// Local interface equal to the LUID of the adapter whose IfIndex is ifIndex;
// SIEVRA_E_INTERFACE_NOT_FOUND when there is none.
SIEVRA_API DWORD SievraCreateNetInterfaceFilter(HANDLE engine, const GUID* providerKey,
                                                const GUID* subLayerKey,
                                                const FWPM_DISPLAY_DATA0* display, UINT32 layer,
                                                UINT32 action, UINT32 weight, UINT32 ifIndex,
                                                BOOL persistent, GUID* key);
// Loopback traffic (FWP_CONDITION_FLAG_IS_LOOPBACK set).
SIEVRA_API DWORD SievraCreateLoopbackFilter(HANDLE engine, const GUID* providerKey,
                                            const GUID* subLayerKey,
                                            const FWPM_DISPLAY_DATA0* display, UINT32 layer,
                                            UINT32 action, UINT32 weight, BOOL persistent,
                                            GUID* key);
// Interface index not equal to ifIndex (the adapter must exist, else
// SIEVRA_E_INTERFACE_NOT_FOUND).
SIEVRA_API DWORD BlockOutsideDns(HANDLE engine, const GUID* providerKey, const GUID* subLayerKey,
                                 const FWPM_DISPLAY_DATA0* display, UINT32 layer, UINT32 action,
                                 UINT32 weight, const GUID* calloutKey, UINT32 ifIndex,
                                 BOOL persistent, GUID* key);
// A block filter: remote address equal to serverIp and application not equal to appPath's id.
SIEVRA_API DWORD BlockOutsideOpenVpn(HANDLE engine, const GUID* providerKey,
                                     const GUID* subLayerKey, const FWPM_DISPLAY_DATA0* display,
                                     UINT32 layer, UINT32 weight, const wchar_t* appPath,
                                     const char* serverIp, BOOL persistent, GUID* key);

}  // extern "C"

// Function types, one per export, for callers that load the library at run time.
typedef DWORD (*PFN_SievraCreateSession)(HANDLE*);
typedef DWORD (*PFN_SievraCreateDynamicSession)(HANDLE*);
typedef DWORD (*PFN_SievraDestroySession)(HANDLE);
typedef DWORD (*PFN_SievraStartTransaction)(HANDLE);
typedef DWORD (*PFN_SievraCommitTransaction)(HANDLE);
typedef DWORD (*PFN_SievraAbortTransaction)(HANDLE);
typedef DWORD (*PFN_SievraCreateProvider)(HANDLE, const FWPM_DISPLAY_DATA0*, BOOL, GUID*);
typedef DWORD (*PFN_SievraIsProviderRegistered)(HANDLE, const GUID*, UINT32*);
typedef DWORD (*PFN_SievraDestroyProvider)(HANDLE, const GUID*);
typedef DWORD (*PFN_SievraCreateProviderContext)(HANDLE, const FWPM_DISPLAY_DATA0*, const GUID*,
                                                 UINT32, const UINT8*, BOOL, GUID*);
typedef DWORD (*PFN_SievraDestroyProviderContext)(HANDLE, const GUID*);
typedef DWORD (*PFN_SievraDoesProviderContextExist)(HANDLE, const GUID*, UINT32*);
typedef DWORD (*PFN_SievraCreateCallout)(HANDLE, const FWPM_DISPLAY_DATA0*, const GUID*, UINT32,
                                         BOOL, GUID*);
typedef DWORD (*PFN_SievraDestroyCallout)(HANDLE, const GUID*);
typedef DWORD (*PFN_SievraDoesCalloutExist)(HANDLE, const GUID*, UINT32*);
typedef DWORD (*PFN_SievraDestroyCallouts)(HANDLE, const GUID*);
typedef DWORD (*PFN_SievraCreateSublayer)(HANDLE, const GUID*, const FWPM_DISPLAY_DATA0*, UINT16,
                                          BOOL, GUID*);
typedef DWORD (*PFN_SievraDestroySublayer)(HANDLE, const GUID*);
typedef DWORD (*PFN_SievraDoesSublayerExist)(HANDLE, const GUID*, UINT32*);
typedef DWORD (*PFN_SievraDestroyFilter)(HANDLE, const GUID*);
typedef DWORD (*PFN_SievraDoesFilterExist)(HANDLE, const GUID*, UINT32*);
typedef DWORD (*PFN_SievraGetSublayerFilterCount)(HANDLE, const GUID*, const GUID*, UINT32*);
typedef DWORD (*PFN_SievraDestroySublayerFilters)(HANDLE, const GUID*, const GUID*);
typedef DWORD (*PFN_SievraDestroySublayerFiltersByName)(HANDLE, const GUID*, const GUID*,
                                                        const wchar_t*);
typedef DWORD (*PFN_SievraCreateLayerFilter)(HANDLE, const GUID*, const GUID*,
                                             const FWPM_DISPLAY_DATA0*, UINT32, UINT32, UINT32,
                                             const GUID*, const GUID*, BOOL, GUID*);
typedef DWORD (*PFN_SievraCreateRemoteIPv4Filter)(HANDLE, const GUID*, const GUID*,
                                                  const FWPM_DISPLAY_DATA0*, UINT32, UINT32, UINT32,
                                                  const GUID*, const GUID*, const char*, BOOL,
                                                  GUID*);
typedef DWORD (*PFN_SievraCreateAppFilter)(HANDLE, const GUID*, const GUID*,
                                           const FWPM_DISPLAY_DATA0*, UINT32, UINT32, UINT32,
                                           const GUID*, const GUID*, const wchar_t*, BOOL, GUID*);
typedef DWORD (*PFN_SievraCreateRemoteTCPPortFilter)(HANDLE, const GUID*, const GUID*,
                                                     const FWPM_DISPLAY_DATA0*, UINT32, UINT32,
                                                     UINT32, UINT16, BOOL, GUID*);
typedef DWORD (*PFN_SievraCreateRemoteUDPPortFilter)(HANDLE, const GUID*, const GUID*,
                                                     const FWPM_DISPLAY_DATA0*, UINT32, UINT32,
                                                     UINT32, UINT16, BOOL, GUID*);
typedef DWORD (*PFN_SievraCreateRemoteNetworkIPv4Filter)(HANDLE, const GUID*, const GUID*,
                                                         const FWPM_DISPLAY_DATA0*, UINT32, UINT32,
                                                         UINT32, const GUID*, const GUID*,
                                                         const Ipv4Network*, BOOL, GUID*);
typedef DWORD (*PFN_SievraCreateNetInterfaceFilter)(HANDLE, const GUID*, const GUID*,
                                                    const FWPM_DISPLAY_DATA0*, UINT32, UINT32,
                                                    UINT32, UINT32, BOOL, GUID*);
typedef DWORD (*PFN_SievraCreateLoopbackFilter)(HANDLE, const GUID*, const GUID*,
                                                const FWPM_DISPLAY_DATA0*, UINT32, UINT32, UINT32,
                                                BOOL, GUID*);
typedef DWORD (*PFN_BlockOutsideDns)(HANDLE, const GUID*, const GUID*, const FWPM_DISPLAY_DATA0*,
                                     UINT32, UINT32, UINT32, const GUID*, UINT32, BOOL, GUID*);
typedef DWORD (*PFN_BlockOutsideOpenVpn)(HANDLE, const GUID*, const GUID*,
                                         const FWPM_DISPLAY_DATA0*, UINT32, UINT32, const wchar_t*,
                                         const char*, BOOL, GUID*);
