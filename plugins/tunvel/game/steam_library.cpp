#include "game/steam_library.h"

#include <plog/Log.h>

#include <cwctype>
#include <iostream>
#include <sstream>

#include "files/files.h"
#include "files/path.h"
#include "game/folder_walk.h"
#include "game/uninstall_registry.h"

std::string UnescapeBackslashes(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    out += text[i];
    if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == '\\') ++i;
  }
  return out;
}

std::vector<std::pair<std::size_t, std::size_t>> FindQuotedSpans(const std::string& line) {
  std::vector<std::pair<std::size_t, std::size_t>> spans;
  std::size_t backslashes = 0;
  bool open = false;
  std::size_t start = 0;
  for (std::size_t i = 0; i < line.size(); ++i) {
    if (line[i] == '"' && backslashes % 2 == 0) {
      if (open) spans.emplace_back(start, i);
      start = i;
      open = !open;
    }
    backslashes = line[i] == '\\' ? backslashes + 1 : 0;
  }
  return spans;
}

void ReadQuotedValuesFromText(const std::string& text, const std::string& key,
                              std::vector<std::string>& values) {
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    const std::size_t at = line.find(key);
    if (at == std::string::npos) continue;
    const std::size_t open = line.find('"', at + key.size());
    // A key with no quoted value after it gives nothing.
    if (open == std::string::npos) continue;
    const std::size_t close = line.find('"', open + 1);
    const std::size_t end = close == std::string::npos ? line.size() : close;
    std::string value = line.substr(open + 1, end - open - 1);
    // Text mode on Windows drops the CR of a CR LF line end.
    if (close == std::string::npos && !value.empty() && value.back() == '\r') value.pop_back();
    values.push_back(UnescapeBackslashes(value));
  }
}

int ReadQuotedValues(const std::string& file_path, const std::string& key,
                     std::vector<std::string>& values) {
  std::string text;
  if (common::file::ReadWholeFile(game::Wide(file_path), text) != ERROR_SUCCESS) {
    return ERROR_FILE_NOT_FOUND;
  }
  ReadQuotedValuesFromText(text, key, values);
  return 0;
}

namespace {

// "steamapps" in the folder, with one "\" between them unless the folder is empty or ends in one.
std::string SteamAppsOf(const std::string& folder) {
  std::string steamapps = folder;
  if (!steamapps.empty() && steamapps.back() != '\\') steamapps += "\\";
  return steamapps + "steamapps";
}

// Reads one app manifest: writes its "enum game name" line and, when it names the game, its
// install folder names. True when it names the game.
bool ManifestNamesGame(const std::string& manifest, const std::string& name,
                       std::vector<std::string>& install_dirs) {
  std::vector<std::string> names;
  ReadQuotedValues(manifest, "\"name\"", names);
  if (!names.empty()) std::cout << "enum game name " << names[0] << "    " << name << "\n";
  bool same = false;
  for (const std::string& n : names) same = same || (!name.empty() && n == name);
  if (!same) return false;
  ReadQuotedValues(manifest, "\"installdir\"", install_dirs);
  return true;
}

// Both paths name one folder, as far as their full forms tell (letter case ignored).
bool SameFolder(const std::wstring& a, const std::wstring& b) {
  auto full = [](const std::wstring& path) {
    std::vector<wchar_t> buffer(MAX_PATH);
    DWORD length =
        GetFullPathNameW(path.c_str(), static_cast<DWORD>(buffer.size()), buffer.data(), nullptr);
    if (length >= buffer.size()) {
      buffer.resize(length);
      length =
          GetFullPathNameW(path.c_str(), static_cast<DWORD>(buffer.size()), buffer.data(), nullptr);
    }
    std::wstring text(buffer.data(), length < buffer.size() ? length : 0);
    while (text.size() > 3 && (text.back() == L'\\' || text.back() == L'/')) text.pop_back();
    for (wchar_t& c : text) c = static_cast<wchar_t>(std::towupper(c));
    return text;
  };
  const std::wstring full_a = full(a);
  return !full_a.empty() && full_a == full(b);
}

// Steam writes a game's manifest into the "steamapps" of the library that holds the game: each
// listed library's manifests, at that folder's top level, in file order. The Steam folder's own
// library was walked already; a library that is missing or cannot be listed holds nothing.
bool FindManifestInLibraries(const std::vector<std::string>& libraries,
                             const std::string& own_steamapps, const std::string& name,
                             std::vector<std::string>& install_dirs) {
  for (const std::string& library : libraries) {
    const std::wstring steamapps = game::Wide(SteamAppsOf(library));
    if (SameFolder(steamapps, game::Wide(own_steamapps))) continue;
    std::vector<common::file::FolderEntry> entries;
    if (common::file::ListFolder(steamapps, entries) != ERROR_SUCCESS) continue;
    for (const common::file::FolderEntry& entry : entries) {
      if (entry.is_folder() || common::path::Extension(entry.name) != L".acf") continue;
      const std::string manifest = game::Utf8(common::path::Join(steamapps, entry.name));
      if (ManifestNamesGame(manifest, name, install_dirs)) return true;
    }
  }
  return false;
}

}  // namespace

int QuerySteamGamePath(std::string name, const game::Json& adaption,
                       std::vector<std::string>& paths) {
  std::string steam;
  if (FindUninstallEntry(kSteam, "Steam", steam) != kGameOk) return kGameNotFound;
  const std::string root = SteamAppsOf(steam);

  std::vector<std::string> install_dirs;
  if (!common::file::IsFolder(game::Wide(root))) {
    PLOGE << "no games installed in steam";
    return kGameNotFound;
  }
  bool matched = false;
  // A folder below steamapps that cannot be listed is passed over; the rest is still searched.
  const DWORD walked = game::WalkFiles(game::Wide(root), L".acf", [&](const std::wstring& file) {
    matched = ManifestNamesGame(game::Utf8(file), name, install_dirs);
    return !matched;
  });
  if (walked != ERROR_SUCCESS) {
    std::cerr << "exception: steamapps cannot be listed, error " << walked << "\n";
    return kGameNotFound;
  }

  std::vector<std::string> libraries;
  ReadQuotedValues(root + "\\libraryfolders.vdf", "\"path\"", libraries);
  if (!matched) matched = FindManifestInLibraries(libraries, root, name, install_dirs);
  if (!matched) return kGameNotFound;

  if (!adaption.is_array()) {
    PLOGE << "json error";
    return kGameUnusableInput;
  }
  std::vector<std::string> exes;
  const game::Json* entry = nullptr;
  const game::EntrySearch found = game::FindPlatformEntry(adaption, "Steam", &entry);
  if (found == game::EntrySearch::kMalformed) return kGameUnusableInput;
  if (found == game::EntrySearch::kFound) {
    if (!game::ExecutableList(*entry, exes)) return kGameNotFound;
    PLOGI << "exes.size() " << exes.size();
  }
  bool any = false;
  for (const std::string& library : libraries) {
    for (const std::string& dir : install_dirs) {
      for (const std::string& exe : exes) {
        const std::string candidate = library + "\\steamapps\\common\\" + dir + "\\" + exe;
        // A library that cannot be read holds nothing.
        if (common::file::Exists(game::Wide(candidate))) {
          paths.push_back(candidate);
          any = true;
        }
      }
    }
  }
  return any ? kGameOk : kGameNotFound;
}
