/*
 * Finds an install folder through the Windows uninstall registry and turns it into executable
 * paths. FindUninstallEntry tries the current user's uninstall key, then the machine's, then the
 * machine's 32-bit view, through ScanUninstallKey. That function takes the first subkey whose
 * DisplayName contains the product and whose publisher fits the platform; kEaAppProduct is read
 * from its own key instead. QueryRiotGamePath and QueryEaAppGamePath start from that folder and
 * join the matching adaption entry's executables, the second only after ExecutableInsideFolder
 * accepts each. Keys are held in game::RegistryKey, which closes them on Reset.
 */
#include "game/uninstall_registry.h"

#include <plog/Log.h>

#include <cstdio>
#include <cwchar>

#include "game/folder_walk.h"

namespace game {

LSTATUS RegistryKey::Open(HKEY root, const std::string& path) {
  // Closes any key already held first, so one RegistryKey can be reopened without leaving a handle
  // open.
  Reset();
  return RegOpenKeyExW(root, Wide(path).c_str(), 0, KEY_READ, &key_);
}

void RegistryKey::Reset() {
  if (key_ != nullptr) RegCloseKey(key_);
  // Nulling key_ makes a later Reset a no-op.
  key_ = nullptr;
}

bool ExecutableInsideFolder(const std::string& folder, const std::string& exe, std::string& path) {
  if (folder.empty() || exe.empty()) return false;
  // Relative, below the folder: no drive, no root, no "..".
  if (exe.front() == '\\' || exe.front() == '/' || exe.find(':') != std::string::npos) {
    return false;
  }
  std::vector<std::string> parts;
  std::size_t start = 0;
  // Splits on either slash. For example, sub\.\x.exe gives parts sub and x.exe: empty pieces and
  // "." are dropped, and any ".." rejects the name.
  while (start <= exe.size()) {
    const std::size_t end = exe.find_first_of("\\/", start);
    const std::string part = exe.substr(start, end == std::string::npos ? end : end - start);
    if (part == "..") return false;
    if (!part.empty() && part != ".") parts.push_back(part);
    if (end == std::string::npos) break;
    start = end + 1;
  }
  // A name of only dots and separators, such as ".\", names no file.
  if (parts.empty()) return false;
  const char last = folder.back();
  // joined keeps exe as given and adds a backslash only when folder lacks a trailing separator;
  // the walk below uses the cleaned parts.
  const std::string joined = (last == '\\' || last == '/') ? folder + exe : folder + "\\" + exe;
  // A link inside the folder may lead out of it: every name below the folder must be a plain
  // folder or, last, a plain file.
  std::string walked = folder;
  // For sub\x.exe under C:\G, C:\G\sub must be a folder and C:\G\sub\x.exe a file, and neither may
  // be a reparse point.
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (walked.back() != '\\' && walked.back() != '/') walked += '\\';
    walked += parts[i];
    const DWORD attributes = GetFileAttributesW(Wide(walked).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return false;
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return false;
    const bool is_folder = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    // Every part before the last must be a folder, and the last must not be one.
    if (is_folder != (i + 1 < parts.size())) return false;
  }
  path = joined;
  return true;
}

}  // namespace game

namespace {

struct UninstallRoot {
  HKEY root;
  const char* path;
};
// Searched in this order, so a current-user entry wins over a machine entry of the same name.
const UninstallRoot kUninstallRoots[] = {
    {HKEY_CURRENT_USER, "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall"},
    {HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall"},
    {HKEY_LOCAL_MACHINE, "SOFTWARE\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall"},
};
constexpr char kEaAppKey[] = "SOFTWARE\\Electronic Arts\\EA Desktop";
constexpr char kEaAppProduct[] = "EA app";

// A string value read into a fixed buffer of 260 characters as the launcher lookups do: a value
// that does not fit cannot be read, and what is read ends at its first null and never beyond the
// buffer. Read as UTF-16 and kept as UTF-8: the ANSI code page cannot hold every folder name.
bool ReadText(HKEY key, const wchar_t* name, std::string& out) {
  wchar_t buffer[260] = {};
  // Passed in bytes, the buffer's full 520, and returned as the bytes actually written.
  DWORD size = sizeof buffer;
  if (RegQueryValueExW(key, name, nullptr, nullptr, reinterpret_cast<BYTE*>(buffer), &size) !=
      ERROR_SUCCESS) {
    return false;
  }
  const std::size_t chars = size / sizeof(wchar_t);
  // The value may lack a terminating null. wcsnlen bounds the text by what was written and stops
  // at the first null.
  out = game::Utf8(std::wstring_view(buffer, wcsnlen(buffer, chars)));
  return true;
}

bool ReadDisplayName(HKEY key, std::string& out) { return ReadText(key, L"DisplayName", out); }

// Platforms other than kRiot and kEa take any publisher, including an empty one left by a failed
// read.
bool PublisherMatches(int platform, const std::string& publisher) {
  if (platform == kRiot) return publisher.find("Riot Games") != std::string::npos;
  if (platform == kEa) return publisher.find("Electronic Arts") != std::string::npos;
  return true;
}

}  // namespace

int ScanUninstallKey(int platform, std::string product, HKEY root, std::string key_path,
                     std::string& folder) {
  game::RegistryKey key;
  // For this product, root and key_path are ignored. The folder comes from the fixed key's
  // InstallLocation, and an empty one counts as not found.
  if (product == kEaAppProduct) {
    const LSTATUS r = key.Open(HKEY_LOCAL_MACHINE, kEaAppKey);
    if (r != ERROR_SUCCESS) {
      std::printf("can not open EA app key: %s\n", kEaAppKey);
      return r;
    }
    std::string location;
    if (!ReadText(key.get(), L"InstallLocation", location) || location.empty()) {
      return kGameNotFound;
    }
    folder = location;
    return kGameOk;
  }
  const LSTATUS r = key.Open(root, key_path);
  if (r != ERROR_SUCCESS) {
    std::printf("can not open key: %s\n", key_path.c_str());
    return r;
  }
  // Stays kNoUninstallEntry unless a matching entry with an empty InstallLocation is met, so
  // callers can tell the two cases apart.
  int result = kNoUninstallEntry;
  for (DWORD index = 0;; ++index) {
    wchar_t name[256];
    // Reset on each pass, because RegEnumKeyExW overwrites it with the name's length in
    // characters.
    DWORD length = sizeof name / sizeof name[0];
    const LSTATUS e =
        RegEnumKeyExW(key.get(), index, name, &length, nullptr, nullptr, nullptr, nullptr);
    if (e == ERROR_NO_MORE_ITEMS) break;
    // Any other error, such as a subkey name too long for the buffer, skips that index and goes
    // on.
    if (e != ERROR_SUCCESS) continue;
    game::RegistryKey entry;
    // Opened by full path from the root; the handle closes at the end of each pass.
    if (entry.Open(root, key_path + "\\" + game::Utf8(std::wstring_view(name, length))) !=
        ERROR_SUCCESS)
      continue;
    std::string display;
    // A missing or unreadable DisplayName skips the entry.
    if (!ReadDisplayName(entry.get(), display) || !game::NameContains(display, product)) continue;
    std::string location;
    if (!ReadText(entry.get(), L"InstallLocation", location)) {
      std::string uninstall;
      // Only the "Steam" product falls back to UninstallString; for any other product an entry
      // without InstallLocation is skipped.
      if (product == "Steam" && ReadText(entry.get(), L"UninstallString", uninstall)) {
        // The uninstaller's path is usually quoted; the folder is without the quotes.
        if (uninstall.size() >= 2 && uninstall.front() == '"') {
          const std::size_t close = uninstall.find('"', 1);
          uninstall = uninstall.substr(1, close == std::string::npos ? close : close - 1);
        }
        // A path with no backslash gives no folder, and the entry is skipped.
        const std::size_t cut = uninstall.rfind('\\');
        if (cut != std::string::npos) {
          folder = uninstall.substr(0, cut);
          return kGameOk;
        }
      }
      continue;
    }
    if (location.empty()) {
      // A stale entry; a later one may still name the product's folder.
      result = kGameNotFound;
      continue;
    }
    std::string publisher;
    // A missing Publisher value leaves publisher empty.
    ReadText(entry.get(), L"Publisher", publisher);
    if (!PublisherMatches(platform, publisher)) continue;
    folder = location;
    return kGameOk;
  }
  return result;
}

// Returns on the first success. Otherwise it returns the last root's result, so an earlier root's
// not-found or open error is overwritten by the 32-bit view's.
int FindUninstallEntry(int platform, std::string product, std::string& folder) {
  int r = kNoUninstallEntry;
  for (const UninstallRoot& root : kUninstallRoots) {
    r = ScanUninstallKey(platform, product, root.root, root.path, folder);
    if (r == kGameOk) return kGameOk;
  }
  return r;
}

int QueryRiotGamePath(std::string name, const game::Json& adaption,
                      std::vector<std::string>& paths) {
  std::string folder;
  // Any failure of the folder search, an open error included, becomes kGameNotFound.
  if (FindUninstallEntry(kRiot, name, folder) != kGameOk) return kGameNotFound;
  // A slash is added unless one ends the folder, so a folder ending in a backslash still gets a
  // slash.
  if (!folder.empty() && folder.back() != '/') folder += "/";
  // The folder search runs first, so bad input gives kGameUnusableInput only for an installed
  // game.
  if (!adaption.is_array()) {
    PLOGE << "json error";
    return kGameUnusableInput;
  }
  const game::Json* entry = nullptr;
  const game::EntrySearch found = game::FindPlatformEntry(adaption, "Riot", &entry);
  if (found == game::EntrySearch::kMalformed) return kGameUnusableInput;
  // With no entry for the platform, the game counts as found but no path is added.
  if (found == game::EntrySearch::kNone) return kGameOk;
  std::vector<std::string> exes;
  if (!game::ExecutableList(*entry, exes)) return kGameNotFound;
  PLOGI << "exes.size() " << exes.size();
  for (const std::string& exe : exes) paths.push_back(folder + exe);
  return kGameOk;
}

int QueryEaAppGamePath(std::string name, const game::Json& adaption,
                       std::vector<std::string>& paths) {
  std::string folder;
  if (FindUninstallEntry(kEa, name, folder) != kGameOk) return kGameNotFound;
  PLOGI << adaption.dump(4, ' ', false, game::Json::error_handler_t::replace);
  if (!adaption.is_array()) {
    PLOGE << "json error";
    return kGameUnusableInput;
  }
  const game::Json* entry = nullptr;
  const game::EntrySearch found = game::FindPlatformEntry(adaption, "EA", &entry);
  if (found == game::EntrySearch::kMalformed) return kGameUnusableInput;
  if (found == game::EntrySearch::kNone) return kGameOk;
  std::vector<std::string> exes;
  if (!game::ExecutableList(*entry, exes)) return kGameNotFound;
  PLOGI << "exes.size() " << exes.size();
  // The game is started by its own path: only a file inside the game's folder qualifies.
  std::vector<std::string> found_paths;
  for (const std::string& exe : exes) {
    std::string path;
    if (!game::ExecutableInsideFolder(folder, exe, path)) {
      PLOGE << "invalid game executable";
      return kGameNotFound;
    }
    found_paths.push_back(path);
  }
  paths.insert(paths.end(), found_paths.begin(), found_paths.end());
  return kGameOk;
}
