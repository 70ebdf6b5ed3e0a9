// Security descriptors of the simulated machine: SDDL conversion (sddl.h) and the self-relative
// binary form Windows uses. Access checks follow the user model in winsim/scm_hooks.h.
#pragma once

#include "win/sim/base.h"

using SECURITY_INFORMATION = DWORD;
using PSECURITY_INFORMATION = DWORD*;

#define OWNER_SECURITY_INFORMATION 0x00000001L
#define GROUP_SECURITY_INFORMATION 0x00000002L
#define DACL_SECURITY_INFORMATION 0x00000004L
#define SACL_SECURITY_INFORMATION 0x00000008L

#define SDDL_REVISION_1 1

// Converts an SDDL text into a self-relative security descriptor; free it with LocalFree.
WINSIM_API BOOL WINAPI ConvertStringSecurityDescriptorToSecurityDescriptorW(
    LPCWSTR StringSecurityDescriptor, DWORD StringSDRevision,
    PSECURITY_DESCRIPTOR* SecurityDescriptor, PULONG SecurityDescriptorSize);
// Converts a self-relative security descriptor into SDDL; free the text with LocalFree.
WINSIM_API BOOL WINAPI ConvertSecurityDescriptorToStringSecurityDescriptorW(
    PSECURITY_DESCRIPTOR SecurityDescriptor, DWORD RequestedStringSDRevision,
    SECURITY_INFORMATION SecurityInformation, LPWSTR* StringSecurityDescriptor,
    PULONG StringSecurityDescriptorLen);
WINSIM_API HLOCAL WINAPI LocalFree(HLOCAL hMem);
