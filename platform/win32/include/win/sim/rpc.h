// RPC runtime subset of the simulated machine (rpcdce.h) and StringFromGUID2 (combaseapi.h).
#pragma once

#include "win/sim/base.h"

using RPC_STATUS = LONG;
using RPC_WSTR = unsigned short*;
using OLECHAR = WCHAR;
using LPOLESTR = OLECHAR*;

// Authentication services (rpcdce.h).
#define RPC_C_AUTHN_NONE 0
#define RPC_C_AUTHN_DCE_PRIVATE 1
#define RPC_C_AUTHN_DCE_PUBLIC 2
#define RPC_C_AUTHN_DEC_PUBLIC 4
#define RPC_C_AUTHN_GSS_NEGOTIATE 9
#define RPC_C_AUTHN_WINNT 10
#define RPC_C_AUTHN_GSS_SCHANNEL 14
#define RPC_C_AUTHN_GSS_KERBEROS 16
#define RPC_C_AUTHN_DEFAULT 0xFFFFFFFFL

#define RPC_S_UNKNOWN_AUTHN_SERVICE 1747L

struct SEC_WINNT_AUTH_IDENTITY_W {
  unsigned short* User;
  ULONG UserLength;
  unsigned short* Domain;
  ULONG DomainLength;
  unsigned short* Password;
  ULONG PasswordLength;
  ULONG Flags;
};

// A random (version 4) UUID. RPC_S_UUID_LOCAL_ONLY still delivers a usable UUID.
WINSIM_API RPC_STATUS WINAPI UuidCreate(UUID* Uuid);

// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}": characters written including the terminator, or 0
// when cchMax cannot hold all 39.
WINSIM_API int WINAPI StringFromGUID2(REFGUID rguid, LPOLESTR lpsz, int cchMax);
