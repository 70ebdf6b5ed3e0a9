#include <plog/Log.h>

#include "data_files/data_files.h"
#include "files/path.h"
#include "win/shell.h"
#include "win/wts.h"
#include "win_owners.h"

namespace common::file {
namespace {

// The token of the first active session that has a user, in the order the system lists them.
UniqueHandle FirstActiveSessionToken() {
  PWTS_SESSION_INFOW sessions = nullptr;
  DWORD count = 0;
  if (!WTSEnumerateSessionsW(WTS_CURRENT_SERVER_HANDLE, 0, 1, &sessions, &count)) return {};
  UniqueHandle token;
  for (DWORD i = 0; i < count; ++i) {
    if (sessions[i].State != WTSActive) continue;
    HANDLE handle = nullptr;
    if (WTSQueryUserToken(sessions[i].SessionId, &handle)) {
      token = UniqueHandle(handle);
      break;
    }
  }
  WTSFreeMemory(sessions);
  return token;
}

}  // namespace

bool GetWireguardConfPath2(std::wstring& dir) {
  UniqueHandle token;
  HANDLE handle = nullptr;
  if (WTSQueryUserToken(WTSGetActiveConsoleSessionId(), &handle)) {
    token = UniqueHandle(handle);
  } else {
    PLOG_INFO << "query user token error: " << static_cast<unsigned>(GetLastError());
    token = FirstActiveSessionToken();
    if (token.valid()) PLOG_INFO << "get user token ";
  }
  if (!token.valid()) {
    PLOG_ERROR << "query session token fail";
    return false;
  }
  PWSTR folder = nullptr;
  const HRESULT hr = SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, token.get(), &folder);
  const bool found = SUCCEEDED(hr);
  if (found) dir = path::Join(folder, L"Temp");
  CoTaskMemFree(folder);
  return found;
}

}  // namespace common::file
