// The Windows Installer query of the simulated machine (msi.h names and values), over the
// machine's product table (winsim/products.h).
#pragma once

#include "win/sim/base.h"

#define ERROR_BAD_CONFIGURATION 1610L
#define ERROR_UNKNOWN_PRODUCT 1605L

// The iProductIndex-th installed product whose upgrade code is lpUpgradeCode ("{GUID}" text, any
// letter case): ERROR_SUCCESS and its product code (38 characters and a terminator) in
// lpProductBuf; ERROR_NO_MORE_ITEMS past the last; ERROR_INVALID_PARAMETER for a code that is
// not GUID text, a non-zero dwReserved or a null buffer.
WINSIM_API UINT WINAPI MsiEnumRelatedProductsW(LPCWSTR lpUpgradeCode, DWORD dwReserved,
                                               DWORD iProductIndex, LPWSTR lpProductBuf);
