// Shell functions of the simulated machine: known folders (shlobj.h) and path helpers
// (shlwapi.h). On this machine '/' separates path elements as well as '\'.
#pragma once

#include "win/sim/base.h"
#include "win/sim/com_memory.h"

// Known folder ids (knownfolders.h values).
DEFINE_GUID(FOLDERID_ProgramData, 0x62AB5D82, 0xFDC1, 0x4DC3, 0xA9, 0xDD, 0x07, 0x0D, 0x1D, 0x49,
            0x5D, 0x97);
DEFINE_GUID(FOLDERID_LocalAppData, 0xF1B32785, 0x6FBA, 0x4FCF, 0x9D, 0x55, 0x7B, 0x8E, 0x7F, 0x15,
            0x70, 0x91);
DEFINE_GUID(FOLDERID_RoamingAppData, 0x3EB685DB, 0x65F9, 0x4CF6, 0xA0, 0x3A, 0xE3, 0xEF, 0x65, 0x72,
            0x9F, 0x3D);

// KNOWN_FOLDER_FLAG values (shlobj.h).
#define KF_FLAG_DEFAULT 0x00000000
#define KF_FLAG_DONT_VERIFY 0x00004000
#define KF_FLAG_CREATE 0x00008000

WINSIM_API HRESULT WINAPI SHGetKnownFolderPath(REFKNOWNFOLDERID rfid, DWORD dwFlags, HANDLE hToken,
                                               PWSTR* ppszPath);

WINSIM_API BOOL WINAPI PathRemoveFileSpecW(LPWSTR pszPath);
WINSIM_API BOOL WINAPI PathFileExistsW(LPCWSTR pszPath);
