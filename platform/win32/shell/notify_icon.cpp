// Shell_NotifyIconW: the notification area as the machine document "notify_icons", keyed by
// window and id with Windows' rules; RegisterWindowMessageW for "TaskbarCreated".
#include <cstdint>
#include <cwctype>
#include <map>
#include <mutex>
#include <string>

#include "user/user_state.h"
#include "win/shellapi.h"
#include "win/user.h"
#include "winsim/locked_document.h"
#include "winsim/shell_icons.h"

namespace winsim::shell {
namespace {

using nlohmann::json;

// Names the operation in log lines. An unknown message logs as "NIM_?".
const char* OperationName(DWORD message) {
  switch (message) {
    case NIM_ADD:
      return "NIM_ADD";
    case NIM_MODIFY:
      return "NIM_MODIFY";
    case NIM_DELETE:
      return "NIM_DELETE";
    case NIM_SETFOCUS:
      return "NIM_SETFOCUS";
    case NIM_SETVERSION:
      return "NIM_SETVERSION";
    default:
      return "NIM_?";
  }
}

// Replaces a missing or non-array value with an empty array, so callers can always iterate over it
// and assign to it.
json& IconArray(LockedDocument& doc) {
  json& arr = doc.data()["icons"];
  if (!arr.is_array()) arr = json::array();
  return arr;
}

void Log(LockedDocument& doc, const std::string& line) {
  json& log = doc.data()["log"];
  if (!log.is_array()) log = json::array();
  log.push_back(line);
}

// Applies one operation to the icon array and returns whether it succeeded. An icon is keyed by
// its window handle, stored as a 64-bit number, together with uID. ADD fails when that pair
// exists; MODIFY, DELETE, SETVERSION and SETFOCUS fail when it is missing.
bool Apply(DWORD message, const NOTIFYICONDATAW& data, json& icons) {
  const auto hwnd = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(data.hWnd));
  json* found = nullptr;
  std::size_t at = 0;
  // The loop does not stop at a match. Because ADD refuses duplicates, at most one entry matches.
  for (std::size_t i = 0; i < icons.size(); ++i) {
    if (icons[i].value("hwnd", std::uint64_t{0}) == hwnd && icons[i].value("id", 0u) == data.uID) {
      found = &icons[i];
      at = i;
    }
  }
  // Only the fields that the flags mark are written, and the flags accumulate. An icon added with
  // NIF_MESSAGE and then modified with NIF_ICON ends with both bits set.
  auto update = [&](json& icon) {
    if (data.uFlags & NIF_MESSAGE) icon["callback"] = data.uCallbackMessage;
    if (data.uFlags & NIF_ICON) icon["icon"] = IconSource(data.hIcon);
    icon["flags"] = icon.value("flags", 0u) | data.uFlags;
  };
  switch (message) {
    case NIM_ADD: {
      if (found != nullptr) return false;
      // A new icon starts with every field at its empty value, so NotifyIcons finds the same
      // fields in each entry.
      json icon = {{"hwnd", hwnd},   {"id", data.uID}, {"flags", 0u},
                   {"callback", 0u}, {"icon", ""},     {"version", 0u}};
      update(icon);
      icons.push_back(icon);
      return true;
    }
    case NIM_MODIFY:
      if (found == nullptr) return false;
      update(*found);
      return true;
    case NIM_DELETE:
      if (found == nullptr) return false;
      icons.erase(icons.begin() + static_cast<std::ptrdiff_t>(at));
      return true;
    case NIM_SETVERSION:
      // A version above NOTIFYICON_VERSION_4 is refused, and the icon keeps its version.
      if (found == nullptr || data.uVersion > NOTIFYICON_VERSION_4) return false;
      (*found)["version"] = data.uVersion;
      return true;
    case NIM_SETFOCUS:
      return found != nullptr;
    default:
      return false;
  }
}

// The mutex and the message table are allocated and never freed, so they stay usable during static
// destruction.
std::mutex& MessageMutex() {
  static std::mutex* m = new std::mutex;
  return *m;
}

std::map<std::wstring, UINT>& Messages() {
  static auto* messages = new std::map<std::wstring, UINT>;
  return *messages;
}

}  // namespace

std::vector<NotifyIcon> NotifyIcons() {
  LockedDocument doc("notify_icons");
  std::vector<NotifyIcon> out;
  for (const json& j : IconArray(doc)) {
    out.push_back({j.value("hwnd", std::uint64_t{0}), j.value("id", 0u), j.value("flags", 0u),
                   j.value("callback", 0u), j.value("icon", std::string()),
                   j.value("version", 0u)});
  }
  return out;
}

std::vector<std::string> NotifyIconLog() {
  LockedDocument doc("notify_icons");
  return doc.data().value("log", std::vector<std::string>());
}

// Arms a one-shot failure. The next NIM_ADD on this machine's document fails and clears the flag,
// and the icons are left untouched.
void FailNextAdd() {
  LockedDocument doc("notify_icons");
  doc.data()["fail_next_add"] = true;
  doc.Save();
}

// Empties the icon array, then posts the registered TaskbarCreated message to each top-level
// window so that their owners can add their icons again. The document is saved and its lock
// released before any message is posted.
void RestartExplorer() {
  {
    LockedDocument doc("notify_icons");
    IconArray(doc) = json::array();
    Log(doc, "explorer restarted");
    doc.Save();
  }
  const UINT created = RegisterWindowMessageW(L"TaskbarCreated");
  std::vector<HWND> top_level;
  {
    // Top-level windows are the children of no parent. The user state's mutex is held only while
    // the list is copied.
    std::lock_guard lock(user::UserState::Get().mutex());
    top_level = user::UserState::Get().ChildrenOf(nullptr);
  }
  for (HWND window : top_level) {
    PostMessageW(window, created, 0, 0);
  }
}

}  // namespace winsim::shell

WINSIM_API BOOL WINAPI Shell_NotifyIconW(DWORD dwMessage, PNOTIFYICONDATAW lpData) {
  if (lpData == nullptr) return FALSE;
  winsim::LockedDocument doc("notify_icons");
  bool ok = false;
  // A failure armed by FailNextAdd is used up by this add alone. The add is logged as failed and
  // the icon array stays as it was.
  if (dwMessage == NIM_ADD && doc.data().value("fail_next_add", false)) {
    doc.data()["fail_next_add"] = false;
  } else {
    ok = winsim::shell::Apply(dwMessage, *lpData, winsim::shell::IconArray(doc));
  }
  // Every call is logged, whether it failed or not, as the operation, the id, the icon for ADD and
  // MODIFY, then "ok" or "failed".
  std::string line =
      std::string(winsim::shell::OperationName(dwMessage)) + " id=" + std::to_string(lpData->uID);
  if (dwMessage == NIM_ADD || dwMessage == NIM_MODIFY) {
    line += " icon=" + winsim::shell::IconSource(lpData->hIcon);
  }
  winsim::shell::Log(doc, line + (ok ? " ok" : " failed"));
  doc.Save();
  return ok ? TRUE : FALSE;
}

WINSIM_API UINT WINAPI RegisterWindowMessageW(LPCWSTR lpString) {
  if (lpString == nullptr || *lpString == L'\0') {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::wstring key(lpString);
  // Names are lowercased before lookup, so "TaskbarCreated" and "taskbarcreated" get the same id.
  for (wchar_t& c : key) c = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c)));
  std::lock_guard lock(winsim::shell::MessageMutex());
  auto& messages = winsim::shell::Messages();
  auto it = messages.find(key);
  if (it != messages.end()) return it->second;
  // Ids count up from 0xC000 in order of first registration: the first name gets 0xC000 and the
  // second 0xC001. The table lives only in this process's memory.
  const UINT id = 0xC000 + static_cast<UINT>(messages.size());
  messages.emplace(key, id);
  return id;
}
