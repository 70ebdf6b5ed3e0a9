// Initialization files (winbase.h) of the simulated machine.
#pragma once

#include "win/sim/base.h"

// The value of `lpKeyName` in section `lpAppName` of the file, Windows' rules: section and key
// names match without regard to case, the first matching section and the first matching key in
// it count, blanks around names and values are dropped, a value in matching quotes loses them,
// lines whose first non-blank character is ';' are comments. A missing file (last error
// ERROR_FILE_NOT_FOUND), section or key gives lpDefault (null: empty). The text is cut to
// nSize - 1 characters and null-terminated; returns the characters copied without the null.
// A null lpKeyName lists the section's key names, a null lpAppName the file's section names, each
// null-terminated with a second null at the end (cut: nSize - 2 returned). A file starting with
// the UTF-16LE byte-order mark is read as UTF-16, any other as UTF-8.
WINSIM_API DWORD WINAPI GetPrivateProfileStringW(LPCWSTR lpAppName, LPCWSTR lpKeyName,
                                                 LPCWSTR lpDefault, LPWSTR lpReturnedString,
                                                 DWORD nSize, LPCWSTR lpFileName);
