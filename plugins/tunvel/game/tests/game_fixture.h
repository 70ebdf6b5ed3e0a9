// Launcher files and registry entries on a fresh simulated machine, as Steam, the Epic Games
// Launcher, the Riot Client and the EA app leave them, and the plugin log's records.
#pragma once

#include <plog/Appenders/IAppender.h>

#include <filesystem>
#include <string>
#include <vector>

#include "winsim/testing/fresh_machine.h"

namespace game_testing {

// A Windows path text on the machine's drive: the drive folder, then `relative` joined with '\'
// (as launchers and the registry write them).
std::string WinPath(const std::string& relative);
std::filesystem::path HostPath(const std::string& relative);
void Plant(const std::string& relative, const std::string& bytes);
// VDF text escapes each backslash by doubling it.
std::string VdfEscaped(const std::string& text);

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

// The whole fixture of the launch tests:
// - Steam in C:\Program Files (x86)\Steam (HKLM 32-bit entry); libraryfolders.vdf in the current
//   format lists the Steam folder and C:\Games\SteamLibrary; manifests with nested blocks, a
//   non-ASCII name and escaped backslashes; Counter-Strike 2 installed in both libraries,
//   "Spiel Über Alles" in the second only.
// - Epic in C:\Program Files (x86)\Epic Games; item files: Fortnite, a broken one listed first,
//   one in a subfolder, one whose values hold URI-reserved characters.
// - Riot Client in C:\Riot Games\Riot Client; VALORANT under HKCU (Riot Games) and a stale HKLM
//   entry elsewhere; "League of Legends" published by someone else.
// - EA app key; Battlefield 2042 (Electronic Arts) in C:\Games\Battlefield 2042.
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
