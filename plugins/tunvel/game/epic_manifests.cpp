#include "game/epic_manifests.h"

#include <plog/Log.h>

#include <iomanip>
#include <iostream>
#include <sstream>

#include "files/files.h"
#include "files/path.h"
#include "game/folder_walk.h"
#include "game/uninstall_registry.h"
#include "win/shell.h"

namespace game {

std::optional<std::wstring> EpicManifestsFolder() {
  PWSTR data = nullptr;
  if (FAILED(SHGetKnownFolderPath(FOLDERID_ProgramData, 0, nullptr, &data))) {
    CoTaskMemFree(data);
    return std::nullopt;
  }
  const std::wstring program_data = data;
  CoTaskMemFree(data);
  if (program_data.empty()) return std::nullopt;
  return common::path::Join(program_data, L"Epic\\EpicGamesLauncher\\Data\\Manifests");
}

EpicItem ParseEpicItem(const std::string& text) {
  const Json item = ParseJsonDocument(text);
  EpicItem out;
  if (!item.is_object()) return out;
  auto read = [&item](const char* key, std::string& to) {
    const auto it = item.find(key);
    if (it == item.end() || !it->is_string()) return false;
    to = it->get<std::string>();
    return true;
  };
  out.has_display_name = read("DisplayName", out.display_name);
  read("InstallLocation", out.install_location);
  read("LaunchExecutable", out.launch_executable);
  read("MainGameCatalogNamespace", out.catalog_namespace);
  read("MainGameCatalogItemId", out.catalog_item_id);
  read("MainGameAppName", out.app_name);
  return out;
}

bool EpicItem::Launchable() const {
  return !install_location.empty() && !launch_executable.empty() && !catalog_namespace.empty() &&
         !catalog_item_id.empty() && !app_name.empty();
}

std::string PercentEncode(const std::string& text) {
  std::ostringstream out;
  for (unsigned char c : text) {
    const bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                            (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_' || c == '~';
    if (unreserved) {
      out << static_cast<char>(c);
    } else {
      out << '%' << std::uppercase << std::hex << std::setw(2) << std::setfill('0')
          << static_cast<int>(c) << std::dec;
    }
  }
  return out.str();
}

std::string EpicLaunchUri(const EpicItem& item) {
  return "com.epicgames.launcher://apps/" + PercentEncode(item.catalog_namespace) + "%3A" +
         PercentEncode(item.catalog_item_id) + "%3A" + PercentEncode(item.app_name) +
         "?action=launch&silent=true";
}

}  // namespace game

namespace {

enum class Collect { kOk, kMissing, kError };

Collect CollectItemFiles(const std::wstring& folder, bool announce,
                         std::vector<std::wstring>& files) {
  if (!common::file::IsFolder(folder)) return Collect::kMissing;
  // Entries that cannot be examined are not listed, and a subfolder that cannot be listed is
  // passed over, as a broken item is.
  const DWORD walked = game::WalkFiles(folder, L".item", [&](const std::wstring& file) {
    files.push_back(file);
    if (announce) std::cout << "enum item file: " << std::quoted(game::Utf8(file)) << "\n";
    return true;
  });
  if (walked != ERROR_SUCCESS) {
    std::cerr << "exception: the manifests folder cannot be listed, error " << walked << "\n";
    return Collect::kError;
  }
  return Collect::kOk;
}

// The first launchable item whose display name holds the name. Unreadable, broken and incomplete
// items are reported and passed over, so one bad file does not hide the game.
int FindItem(const std::vector<std::wstring>& files, const std::string& name,
             game::EpicItem& found) {
  for (const std::wstring& file : files) {
    std::string text;
    if (common::file::ReadWholeFile(file, text) != ERROR_SUCCESS) {
      std::cerr << "file can not open: " << game::Utf8(file) << "\n";
      continue;
    }
    try {
      game::EpicItem item = game::ParseEpicItem(text);
      if (!item.has_display_name || !game::NameContains(item.display_name, name)) continue;
      if (!item.Launchable()) {
        std::cerr << "item not launchable: " << game::Utf8(file) << "\n";
        continue;
      }
      found = std::move(item);
      return kGameOk;
    } catch (const game::Json::exception& e) {
      std::cerr << "exception: " << e.what() << "\n";
    }
  }
  return kGameNotFound;
}

}  // namespace

int QueryEpicGamePath(std::string name, const game::Json& adaption,
                      std::vector<std::string>& paths) {
  const std::optional<std::wstring> folder = game::EpicManifestsFolder();
  std::vector<std::wstring> files;
  const Collect collected = folder ? CollectItemFiles(*folder, true, files) : Collect::kMissing;
  if (collected == Collect::kMissing) {
    PLOGE << "EPIC_GAME_INFO_PATH not found";
    return kGameNotFound;
  }
  if (collected == Collect::kError) return kGameFilesystemError;
  game::EpicItem item;
  const int r = FindItem(files, name, item);
  if (r != kGameOk) return r;
  paths.push_back(item.install_location + "/" + item.launch_executable);
  bool live = false;
  for (const std::string& path : paths) live = live || path.find("Live.exe") != std::string::npos;
  if (!live) return kGameOk;
  PLOGI << "query epic game from riot";
  paths.clear();
  if (QueryRiotGamePath(name, adaption, paths) == kGameOk) return kGameOk;
  PLOGI << "query epic game from EA";
  paths.clear();
  return QueryEaAppGamePath(name, adaption, paths);
}

int QueryEpicLaunchUri(std::string name, std::string& uri) {
  const std::optional<std::wstring> folder = game::EpicManifestsFolder();
  std::vector<std::wstring> files;
  const Collect collected = folder ? CollectItemFiles(*folder, false, files) : Collect::kMissing;
  if (collected == Collect::kMissing) return kGameNotFound;
  if (collected == Collect::kError) return kGameFilesystemError;
  game::EpicItem item;
  const int r = FindItem(files, name, item);
  if (r != kGameOk) return r;
  uri += game::EpicLaunchUri(item);
  return kGameOk;
}
