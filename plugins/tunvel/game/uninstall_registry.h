// Where a launcher or a game is installed, from the uninstall entries installers leave in the
// registry, and the Riot and EA game lookups built on it.
#pragma once

#include <string>
#include <vector>

#include "game/game_description.h"
#include "win/registry.h"

// Searches HKCU, HKLM and HKLM's 32-bit uninstall keys in that order; 0 with the entry's
// install folder, else the last root's result (2012 no match, 1168 empty location, or the
// registry error of opening the root).
int FindUninstallEntry(int platform, std::string product, std::string& folder);
int ScanUninstallKey(int platform, std::string product, HKEY root, std::string key_path,
                     std::string& folder);

int QueryRiotGamePath(std::string name, const game::Json& adaption,
                      std::vector<std::string>& paths);
// The executables of the EA entry must stay inside the game's folder and exist.
int QueryEaAppGamePath(std::string name, const game::Json& adaption,
                       std::vector<std::string>& paths);

namespace game {

// Owns one open registry key.
class RegistryKey {
 public:
  RegistryKey() = default;
  ~RegistryKey() { Reset(); }
  RegistryKey(RegistryKey&& other) noexcept : key_(other.key_) { other.key_ = nullptr; }
  RegistryKey& operator=(RegistryKey&& other) noexcept {
    if (this != &other) {
      Reset();
      key_ = other.key_;
      other.key_ = nullptr;
    }
    return *this;
  }
  RegistryKey(const RegistryKey&) = delete;
  RegistryKey& operator=(const RegistryKey&) = delete;

  LSTATUS Open(HKEY root, const std::string& path);
  HKEY get() const { return key_; }
  void Reset();

 private:
  HKEY key_ = nullptr;
};

// The folder joined with the executable when it lies inside the folder and names an existing
// file: relative, no "..", a separator inserted when the folder lacks one.
bool ExecutableInsideFolder(const std::string& folder, const std::string& exe, std::string& path);

}  // namespace game
