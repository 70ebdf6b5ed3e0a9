// Management functions of the filtering engine (fwpmu.h) on the simulated machine, with the
// real names and parameter order. Results are Win32 or FWP_E_* codes as DWORDs; 0 is success.
// Objects handed out are freed with FwpmFreeMemory0.
#pragma once

#include "win/sim/base.h"
#include "win/sim/fwp_types.h"
#include "win/sim/fwpm_types.h"
#include "win/sim/rpc.h"

// Sessions and transactions.
WINSIM_API DWORD WINAPI FwpmEngineOpen0(const wchar_t* serverName, UINT32 authnService,
                                        SEC_WINNT_AUTH_IDENTITY_W* authIdentity,
                                        const FWPM_SESSION0* session, HANDLE* engineHandle);
WINSIM_API DWORD WINAPI FwpmEngineClose0(HANDLE engineHandle);
WINSIM_API DWORD WINAPI FwpmTransactionBegin0(HANDLE engineHandle, UINT32 flags);
WINSIM_API DWORD WINAPI FwpmTransactionCommit0(HANDLE engineHandle);
WINSIM_API DWORD WINAPI FwpmTransactionAbort0(HANDLE engineHandle);

// Providers.
WINSIM_API DWORD WINAPI FwpmProviderAdd0(HANDLE engineHandle, const FWPM_PROVIDER0* provider,
                                         PSECURITY_DESCRIPTOR sd);
WINSIM_API DWORD WINAPI FwpmProviderDeleteByKey0(HANDLE engineHandle, const GUID* key);
WINSIM_API DWORD WINAPI FwpmProviderGetByKey0(HANDLE engineHandle, const GUID* key,
                                              FWPM_PROVIDER0** provider);

// Provider contexts.
WINSIM_API DWORD WINAPI FwpmProviderContextAdd1(HANDLE engineHandle,
                                                const FWPM_PROVIDER_CONTEXT1* providerContext,
                                                PSECURITY_DESCRIPTOR sd, UINT64* id);
WINSIM_API DWORD WINAPI FwpmProviderContextDeleteByKey0(HANDLE engineHandle, const GUID* key);
WINSIM_API DWORD WINAPI FwpmProviderContextGetByKey1(HANDLE engineHandle, const GUID* key,
                                                     FWPM_PROVIDER_CONTEXT1** providerContext);

// Sublayers.
WINSIM_API DWORD WINAPI FwpmSubLayerAdd0(HANDLE engineHandle, const FWPM_SUBLAYER0* subLayer,
                                         PSECURITY_DESCRIPTOR sd);
WINSIM_API DWORD WINAPI FwpmSubLayerDeleteByKey0(HANDLE engineHandle, const GUID* key);
WINSIM_API DWORD WINAPI FwpmSubLayerGetByKey0(HANDLE engineHandle, const GUID* key,
                                              FWPM_SUBLAYER0** subLayer);

// Callouts.
WINSIM_API DWORD WINAPI FwpmCalloutAdd0(HANDLE engineHandle, const FWPM_CALLOUT0* callout,
                                        PSECURITY_DESCRIPTOR sd, UINT32* id);
WINSIM_API DWORD WINAPI FwpmCalloutDeleteByKey0(HANDLE engineHandle, const GUID* key);
WINSIM_API DWORD WINAPI FwpmCalloutDeleteById0(HANDLE engineHandle, UINT32 id);
WINSIM_API DWORD WINAPI FwpmCalloutGetByKey0(HANDLE engineHandle, const GUID* key,
                                             FWPM_CALLOUT0** callout);
WINSIM_API DWORD WINAPI FwpmCalloutCreateEnumHandle0(
    HANDLE engineHandle, const FWPM_CALLOUT_ENUM_TEMPLATE0* enumTemplate, HANDLE* enumHandle);
WINSIM_API DWORD WINAPI FwpmCalloutEnum0(HANDLE engineHandle, HANDLE enumHandle,
                                         UINT32 numEntriesRequested, FWPM_CALLOUT0*** entries,
                                         UINT32* numEntriesReturned);
WINSIM_API DWORD WINAPI FwpmCalloutDestroyEnumHandle0(HANDLE engineHandle, HANDLE enumHandle);

// Filters.
WINSIM_API DWORD WINAPI FwpmFilterAdd0(HANDLE engineHandle, const FWPM_FILTER0* filter,
                                       PSECURITY_DESCRIPTOR sd, UINT64* id);
WINSIM_API DWORD WINAPI FwpmFilterDeleteByKey0(HANDLE engineHandle, const GUID* key);
WINSIM_API DWORD WINAPI FwpmFilterDeleteById0(HANDLE engineHandle, UINT64 id);
WINSIM_API DWORD WINAPI FwpmFilterGetByKey0(HANDLE engineHandle, const GUID* key,
                                            FWPM_FILTER0** filter);
WINSIM_API DWORD WINAPI FwpmFilterGetById0(HANDLE engineHandle, UINT64 id, FWPM_FILTER0** filter);
WINSIM_API DWORD WINAPI FwpmFilterCreateEnumHandle0(HANDLE engineHandle,
                                                    const FWPM_FILTER_ENUM_TEMPLATE0* enumTemplate,
                                                    HANDLE* enumHandle);
WINSIM_API DWORD WINAPI FwpmFilterEnum0(HANDLE engineHandle, HANDLE enumHandle,
                                        UINT32 numEntriesRequested, FWPM_FILTER0*** entries,
                                        UINT32* numEntriesReturned);
WINSIM_API DWORD WINAPI FwpmFilterDestroyEnumHandle0(HANDLE engineHandle, HANDLE enumHandle);

// Memory and application ids.
WINSIM_API void WINAPI FwpmFreeMemory0(void** p);
WINSIM_API DWORD WINAPI FwpmGetAppIdFromFileName0(PCWSTR fileName, FWP_BYTE_BLOB** appId);
