// Launcher files and registry entries on a fresh simulated machine, by the Windows paths that
// Steam, the Epic Games Launcher, the Riot Client and the EA app write, and the plugin log's
// records.
#pragma once

#include <plog/Appenders/IAppender.h>

#include <string>
#include <vector>

#include "winsim/testing/fresh_machine.h"

namespace game_testing {

// Where the fixture installs things (UTF-8, as launcher files and the registry carry them).
inline const std::string kSteam = R"(C:\Program Files (x86)\Steam)";
inline const std::string kSteamApps = kSteam + R"(\steamapps)";
inline const std::string kSecondLibrary = R"(D:\SteamLibrary)";
inline const std::string kThirdLibrary = "D:\\\xD0\x98\xD0\xB3\xD1\x80\xD1\x8B\\Steam";  // D:\Игры
inline const std::string kSpiel =
    "Spiel \xC3\x9C"
    "ber Alles";
inline const std::string kEpicLauncher = R"(C:\Program Files (x86)\Epic Games)";
inline const std::string kManifests = R"(C:\ProgramData\Epic\EpicGamesLauncher\Data\Manifests)";
inline const std::string kFortnite = R"(C:\Program Files\Epic Games\Fortnite)";
inline const std::string kRiotClient = R"(C:\Riot Games\Riot Client)";
inline const std::string kValorant = R"(C:\Riot Games\VALORANT\live)";
inline const std::string kEaApp = R"(C:\Program Files\Electronic Arts\)";
inline const std::string kGames = "D:\\\xD0\x98\xD0\xB3\xD1\x80\xD1\x8B";  // D:\Игры
inline const std::string kBattlefield = kGames + R"(\Battlefield 2042)";

// Plants a file by its Windows path (UTF-8), making missing folders.
void Plant(const std::string& path, const std::string& bytes);
// Removes a file or moves a folder out of the way, through the Win32 calls.
void Remove(const std::string& path);
// VDF and JSON text escape each backslash by doubling it.
std::string VdfEscaped(const std::string& text);
// An app manifest as Steam writes it, nested blocks included.
std::string SteamManifest(const std::string& appid, const std::string& name,
                          const std::string& installdir);
// One library of the current "libraryfolders.vdf" format; `apps` is the text of its "apps" block.
std::string SteamLibraryEntry(const std::string& index, const std::string& path,
                              const std::string& apps);

struct UninstallEntry {
  std::string root;  // "HKCU", "HKLM" or "HKLM32"
  std::string key;
  std::string display_name;
  std::string install_location;  // not written when "-"
  std::string publisher;
  std::string uninstall_string;  // not written when empty
};
void AddUninstallEntry(const UninstallEntry& entry);
void SetEaAppKey(const std::string& install_location);

// The whole fixture of the launch tests, with drive D: added:
// - Steam in C:\Program Files (x86)\Steam (HKLM 32-bit entry); libraryfolders.vdf in the current
//   format lists the Steam folder, D:\SteamLibrary and D:\Игры\Steam; manifests with nested
//   blocks, a non-ASCII name and escaped backslashes; Counter-Strike 2 installed in the first
//   two libraries, "Spiel Über Alles" in the third only.
// - Epic in C:\Program Files (x86)\Epic Games; item files: a broken one listed first, Fortnite,
//   one in a subfolder with its game on D:, one whose values hold URI-reserved characters.
// - Riot Client in C:\Riot Games\Riot Client; VALORANT under HKCU (Riot Games) and a stale HKLM
//   entry elsewhere; "League of Legends" published by someone else.
// - EA app key; Battlefield 2042 (Electronic Arts) in D:\Игры\Battlefield 2042.
void InstallLaunchers();

// Records written to the plugin's logger (instance 0) while it lives, as
// "<severity> <function>: <message>".
class LogCapture : public plog::IAppender {
 public:
  LogCapture();
  ~LogCapture() override;
  void write(const plog::Record& record) override;
  const std::vector<std::string>& lines() const { return lines_; }
  std::string Text() const;

 private:
  std::vector<std::string> lines_;
};

class GameTest : public winsim::testing::MachineTest {
 protected:
  void SetUp() override;
  LogCapture log_;
};

}  // namespace game_testing
