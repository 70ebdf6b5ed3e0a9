// WTSGetActiveConsoleSessionId, WTSQueryUserToken, WTSEnumerateSessionsW and WTSFreeMemory over
// the machine's sessions.
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "../kernel/utf8.h"
#include "session_store.h"
#include "win/wts.h"
#include "winsim/kernel_objects.h"
#include "winsim/machine.h"

namespace {

BOOL Fail(DWORD error) {
  SetLastError(error);
  return FALSE;
}

}  // namespace

WINSIM_API DWORD WINAPI WTSGetActiveConsoleSessionId(void) {
  const winsim::sessions::Snapshot snapshot = winsim::sessions::ReadSnapshot();
  // The console id names an attached session only while that session exists.
  for (const auto& session : snapshot.sessions) {
    if (session.id == snapshot.console) return session.id;
  }
  return winsim::sessions::kNoConsoleSession;
}

WINSIM_API BOOL WINAPI WTSQueryUserToken(ULONG SessionId, PHANDLE phToken) {
  if (phToken == nullptr) return Fail(ERROR_INVALID_PARAMETER);
  *phToken = nullptr;
  // Windows asks for the TCB privilege, which only the local system account holds.
  if (winsim::CurrentUser() != winsim::kSystemUser) return Fail(ERROR_PRIVILEGE_NOT_HELD);
  const winsim::sessions::Snapshot snapshot = winsim::sessions::ReadSnapshot();
  for (const auto& session : snapshot.sessions) {
    if (session.id != SessionId) continue;
    if (session.user.empty()) return Fail(ERROR_NO_TOKEN);
    *phToken = winsim::RegisterKernelObject(std::make_shared<winsim::AccessToken>(session.user));
    return TRUE;
  }
  return Fail(ERROR_CTX_WINSTATION_NOT_FOUND);
}

WINSIM_API BOOL WINAPI WTSEnumerateSessionsW(HANDLE hServer, DWORD Reserved, DWORD Version,
                                             PWTS_SESSION_INFOW* ppSessionInfo, DWORD* pCount) {
  if (hServer != WTS_CURRENT_SERVER_HANDLE) return Fail(ERROR_INVALID_HANDLE);
  if (Reserved != 0 || Version != 1 || ppSessionInfo == nullptr || pCount == nullptr)
    return Fail(ERROR_INVALID_PARAMETER);
  const winsim::sessions::Snapshot snapshot = winsim::sessions::ReadSnapshot();
  // One block: the array, then the station names it points at; WTSFreeMemory frees it whole.
  std::vector<std::wstring> names;
  std::size_t text_size = 0;
  for (const auto& session : snapshot.sessions) {
    names.push_back(winsim::text::WideFromUtf8(session.station));
    text_size += (names.back().size() + 1) * sizeof(wchar_t);
  }
  const std::size_t array_size = snapshot.sessions.size() * sizeof(WTS_SESSION_INFOW);
  auto* block = static_cast<std::uint8_t*>(std::malloc(array_size + text_size + 1));
  if (block == nullptr) return Fail(ERROR_NOT_ENOUGH_MEMORY);
  auto* info = reinterpret_cast<WTS_SESSION_INFOW*>(block);
  auto* text = reinterpret_cast<wchar_t*>(block + array_size);
  for (std::size_t i = 0; i < snapshot.sessions.size(); ++i) {
    info[i].SessionId = snapshot.sessions[i].id;
    info[i].State = static_cast<WTS_CONNECTSTATE_CLASS>(snapshot.sessions[i].state);
    info[i].pWinStationName = text;
    std::memcpy(text, names[i].c_str(), (names[i].size() + 1) * sizeof(wchar_t));
    text += names[i].size() + 1;
  }
  *ppSessionInfo = info;
  *pCount = static_cast<DWORD>(snapshot.sessions.size());
  return TRUE;
}

WINSIM_API void WINAPI WTSFreeMemory(PVOID pMemory) { std::free(pMemory); }
