#include "game/game_launch.h"

#include <plog/Log.h>

#include <optional>

#include "game/epic_manifests.h"
#include "game/folder_walk.h"
#include "game/game_description.h"
#include "game/steam_library.h"
#include "game/uninstall_registry.h"
#include "text/log_text.h"
#include "win/shellapi.h"

namespace {

// The "openGame" lines belong to the method handler that runs them.
#define OPEN_GAME_LOG(severity)                                                                    \
  for (auto* open_game_logger = plog::get<PLOG_DEFAULT_INSTANCE_ID>();                             \
       open_game_logger && open_game_logger->checkSeverity(severity); open_game_logger = nullptr)  \
  *open_game_logger += plog::Record(severity, "vpn::TunvelPlugin::HandleMethodCall", __LINE__, "", \
                                    nullptr, PLOG_DEFAULT_INSTANCE_ID)                             \
                           .ref()

struct LauncherRow {
  int platform;
  const char* product;
  char separator;
  const char* executable;
};
const LauncherRow kLaunchers[] = {
    {kSteam, "Steam", '\\', "steam.exe"},
    {kEpic, "Epic Games Launcher", '\\',
     "Launcher\\Portal\\Binaries\\Win64\\EpicGamesLauncher.exe"},
    {kRiot, "Riot Client", '/', "RiotClientServices.exe"},
    {kEa, "EA app", '\\', "EA Desktop\\EALauncher.exe"},
};

// The launchers a description can name, with the word their log lines use.
struct PathLookupRow {
  const char* name;
  const char* log_name;
  int platform;
  int (*query)(std::string, const game::Json&, std::vector<std::string>&);
};
const PathLookupRow kPathLookups[] = {
    {"Steam", "steam", kSteam, QuerySteamGamePath},
    {"Epic", "epic", kEpic, QueryEpicGamePath},
    {"Riot", "Riot", kRiot, QueryRiotGamePath},
    {"EA", "EA", kEa, QueryEaAppGamePath},
};

// The parser's message when the text is not JSON.
std::optional<std::string> Parse(const std::string& text, game::Json& description) {
  try {
    description = game::ParseDescription(text);
    return std::nullopt;
  } catch (const game::Json::exception& e) {
    return std::string(e.what());
  }
}

// The entries of "adaption": an array's items, an object's member values, none for null.
std::vector<const game::Json*> Entries(const game::Json& adaption) {
  std::vector<const game::Json*> out;
  if (adaption.is_array() || adaption.is_object()) {
    for (const game::Json& e : adaption) out.push_back(&e);
  }
  return out;
}

bool PlatformOf(const game::Json& entry, std::string& platform) {
  if (!entry.is_object()) return false;
  const auto p = entry.find("platform");
  if (p == entry.end() || !p->is_string()) return false;
  platform = p->get<std::string>();
  return true;
}

}  // namespace

int QueryGamePathFromConfig(const std::string& description, std::vector<std::string>& paths,
                            int& platform) {
  game::Json parsed;
  if (const auto error = Parse(description, parsed)) {
    PLOGE << "JSON PARSE EXCEPTION: " << common::text::LogSafe(*error);
    return kGameNotJson;
  }
  std::string name;
  game::Json adaption;
  if (!game::ReadNameAndAdaption(parsed, name, adaption)) {
    PLOGE << "invalid game name param";
    return kGameUnusableInput;
  }
  int ret = kGameNotFound;
  for (const game::Json* entry : Entries(adaption)) {
    std::string text;
    if (!PlatformOf(*entry, text)) {
      PLOGE << "invalid platform entry";
      ret = kGameUnusableInput;
      continue;
    }
    const PathLookupRow* row = nullptr;
    for (const PathLookupRow& candidate : kPathLookups) {
      if (game::EqualsIgnoringAsciiCase(text, candidate.name)) row = &candidate;
    }
    if (row == nullptr) {
      PLOGE << "invalid platform param: " << common::text::LogSafe(text);
      ret = kGameNotFound;
    } else {
      PLOGI << "query " << row->log_name << " platform";
      ret = row->query(name, adaption, paths);
      platform = row->platform;
      PLOGI << "query " << row->log_name << " platform ret " << ret;
    }
    if (ret == kGameOk) break;
  }
  return ret;
}

int QueryPlatformLauncherPath(int platform, std::string& launcher) {
  for (const LauncherRow& row : kLaunchers) {
    if (row.platform != platform) continue;
    std::string folder;
    FindUninstallEntry(platform, row.product, folder);
    if (folder.empty()) return kGameNotFound;
    if (folder.back() != row.separator) folder += row.separator;
    launcher = folder + row.executable;
    return kGameOk;
  }
  return kGameNotFound;
}

int QueryGameLaunchParam(const std::string& description, int platform, std::string& cmd) {
  game::Json parsed;
  if (const auto error = Parse(description, parsed)) {
    PLOGE << "JSON PARSE EXCEPTION: " << common::text::LogSafe(*error);
    return kGameNotJson;
  }
  std::string name;
  game::Json adaption;
  if (!game::ReadNameAndAdaption(parsed, name, adaption)) return kGameUnusableInput;
  int result = kGameNotFound;
  for (const game::Json* entry : Entries(adaption)) {
    std::string text;
    if (!PlatformOf(*entry, text)) return kGameUnusableInput;
    result = kGameNotFound;
    const bool steam = platform == kSteam && game::EqualsIgnoringAsciiCase(text, "Steam");
    const bool riot = platform == kRiot && game::EqualsIgnoringAsciiCase(text, "Riot");
    if (steam || riot) {
      const auto start = entry->find("start cmd");
      if (start == entry->end() || !start->is_string()) {
        PLOGE << "invalid start cmd";
        return kGameNotFound;
      }
      const std::string& value = start->get_ref<const std::string&>();
      // Passed on to the launcher; a line end or other control character could smuggle a
      // second command line into it.
      if (game::HasControlCharacter(value)) {
        PLOGE << "start cmd holds a control character";
        return kGameNotFound;
      }
      // No command line can hold more; Windows would refuse or cut it.
      if (game::Utf16Length(value) > game::kMaxCommandLine) {
        PLOGE << "start cmd too long";
        return kGameNotFound;
      }
      cmd += value;
      return kGameOk;
    }
    if (platform == kEpic && game::EqualsIgnoringAsciiCase(text, "Epic")) {
      result = QueryEpicLaunchUri(name, cmd);
      if (result == kGameOk) return kGameOk;
      continue;
    }
    if (platform == kEa && game::EqualsIgnoringAsciiCase(text, "EA")) {
      std::string folder;
      if (FindUninstallEntry(kEa, name, folder) != kGameOk) return kGameNotFound;
      std::vector<std::string> exes;
      // The game runs by its own path: without a checked executable nothing is started.
      if (QueryEaAppGamePath(name, adaption, exes) != kGameOk || exes.empty()) {
        return kGameNotFound;
      }
      cmd += folder + "|" + exes.front();
      return kGameOk;
    }
  }
  return result;
}

int GetGameConfigPath(int platform, std::string& path) {
  wchar_t module[260] = {};
  const DWORD length = GetModuleFileNameW(nullptr, module, 260);
  const std::string text = game::Utf8(std::wstring_view(module, length < 260 ? length : 260));
  const std::size_t cut = text.rfind('\\');
  if (cut != std::string::npos) path = text.substr(0, cut);
  path += "\\config";
  static const char* const kFiles[] = {"\\Steam.json", "\\Epic.json", "\\Riot.json", "\\EA.json"};
  if (platform < kSteam || platform > kEa) return kGameNotFound;
  path += kFiles[platform - 1];
  return kGameOk;
}

namespace game {

bool HasControlCharacter(const std::string& text) {
  for (unsigned char c : text) {
    if (c < 0x20 || c == 0x7F) return true;
  }
  return false;
}

std::size_t Utf16Length(const std::string& text) {
  if (text.empty()) return 0;
  const int units =
      MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  // Text that is not UTF-8 counts by its bytes.
  return units > 0 ? static_cast<std::size_t>(units) : text.size();
}

bool OpenGame(const std::string& description) {
  OPEN_GAME_LOG(plog::info) << "openGame param: " << common::text::LogSafe(description);
  std::vector<std::string> paths;
  int platform = 0;
  int r = QueryGamePathFromConfig(description, paths, platform);
  if (r != kGameOk) {
    OPEN_GAME_LOG(plog::error) << "GAME NOT INSTALLED";
    return false;
  }
  OPEN_GAME_LOG(plog::info) << "QueryGamePathFromConfig() ret: " << r;
  OPEN_GAME_LOG(plog::info) << "QueryGamePathFromConfig() path: ";
  for (const std::string& path : paths)
    OPEN_GAME_LOG(plog::info) << "    " << common::text::LogSafe(path);
  OPEN_GAME_LOG(plog::info) << "QueryGamePathFromConfig() platform: " << platform;
  OPEN_GAME_LOG(plog::info) << "-----------";

  std::string launcher;
  r = QueryPlatformLauncherPath(platform, launcher);
  OPEN_GAME_LOG(plog::info) << "QueryPlatformLauncherPath() ret " << r;
  OPEN_GAME_LOG(plog::info) << "QueryPlatformLauncherPath() launcher: "
                            << common::text::LogSafe(launcher);
  OPEN_GAME_LOG(plog::info) << "-----------";
  if (r != kGameOk) {
    OPEN_GAME_LOG(plog::error) << "query launcher fail";
    return false;
  }

  std::string cmd;
  r = QueryGameLaunchParam(description, platform, cmd);
  OPEN_GAME_LOG(plog::info) << "QueryGameLaunchParam() ret " << r;
  OPEN_GAME_LOG(plog::info) << "QueryGameLaunchParam() cmd " << common::text::LogSafe(cmd);
  if (r != kGameOk) {
    OPEN_GAME_LOG(plog::error) << "query params fail";
    return false;
  }

  std::string file, parameters, folder;
  if (platform == kEa) {
    const std::size_t bar = cmd.find('|');
    if (bar != std::string::npos) {
      folder = cmd.substr(0, bar);
      file = cmd.substr(bar + 1);
    }
  } else {
    file = launcher;
    parameters = cmd;
  }
  OPEN_GAME_LOG(plog::info) << "ExecPath: " << common::text::LogSafe(file);
  OPEN_GAME_LOG(plog::info) << "WorkingDir: " << common::text::LogSafe(folder);
  OPEN_GAME_LOG(plog::info) << "Params: " << common::text::LogSafe(parameters);
  // Wide: launcher and game folders are often named outside the ANSI code page.
  const HINSTANCE started = ShellExecuteW(nullptr, L"open", Wide(file).c_str(),
                                          Wide(parameters).c_str(), Wide(folder).c_str(), SW_SHOW);
  if (reinterpret_cast<INT_PTR>(started) <= 32) {
    OPEN_GAME_LOG(plog::error) << "ShellExecuteA error" << GetLastError();
    return false;
  }
  return true;
}

}  // namespace game
