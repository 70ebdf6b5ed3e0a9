// Epic Games Launcher: the item files of its manifests folder, the game's path and the URI that
// makes the launcher start it.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "game/game_description.h"

int QueryEpicGamePath(std::string name, const game::Json& adaption,
                      std::vector<std::string>& paths);
int QueryEpicLaunchUri(std::string name, std::string& uri);

namespace game {

// The launcher's manifests folder (under ProgramData).
std::optional<std::wstring> EpicManifestsFolder();

// The members of one item file that the lookups read. Parsing throws Json::exception.
struct EpicItem {
  bool has_display_name = false;
  std::string display_name;
  std::string install_location;
  std::string launch_executable;
  std::string catalog_namespace;
  std::string catalog_item_id;
  std::string app_name;
  // Whether the item names everything a launch needs: a folder, an executable and the three
  // parts of the launch URI, none of them empty. Items of older launcher versions lack the
  // catalog parts; an item without them would launch through a URI that names no game.
  bool Launchable() const;
};
// Throws Json::exception when the text is not JSON or nests too deep; members missing or not
// strings stay empty.
EpicItem ParseEpicItem(const std::string& text);

// The launch URI for an item; its three values percent-encoded.
std::string EpicLaunchUri(const EpicItem& item);
std::string PercentEncode(const std::string& text);

}  // namespace game
