#include "winsim/machine.h"

#include <sys/stat.h>

#include <cstdlib>

namespace winsim {
namespace fs = std::filesystem;

fs::path MachineRoot() {
  if (const char* root = std::getenv("WINSIM_ROOT"); root != nullptr && *root != '\0') {
    return fs::path(root);
  }
  const char* home = std::getenv("HOME");
  return fs::path(home != nullptr && *home != '\0' ? home : "/tmp") / ".winsim";
}

fs::path DriveRoot() { return MachineRoot() / "C"; }
fs::path ProgramDataDir() { return DriveRoot() / "ProgramData"; }
fs::path ProgramFilesDir() { return DriveRoot() / "Program Files"; }
fs::path UserProfileDir(std::string_view user) {
  if (user == kSystemUser) return DriveRoot() / "Windows" / "System32" / "config" / "systemprofile";
  return DriveRoot() / "Users" / std::string(user);
}
fs::path UserLocalAppDataDir(std::string_view user) {
  return UserProfileDir(user) / "AppData" / "Local";
}
fs::path UserRoamingAppDataDir(std::string_view user) {
  return UserProfileDir(user) / "AppData" / "Roaming";
}
fs::path UserTempDir(std::string_view user) { return UserLocalAppDataDir(user) / "Temp"; }
fs::path StateDir() { return MachineRoot() / "machine"; }

std::string CurrentUser() {
  if (const char* user = std::getenv("WINSIM_USER"); user != nullptr && *user != '\0') return user;
  return std::string(kInteractiveUser);
}

void EnsureMachineTree() {
  std::error_code ec;
  for (const fs::path& dir :
       {StateDir(), ProgramDataDir(), ProgramFilesDir(), DriveRoot() / "Windows" / "System32",
        UserLocalAppDataDir(kInteractiveUser), UserRoamingAppDataDir(kInteractiveUser),
        UserTempDir(kInteractiveUser), UserLocalAppDataDir(kSystemUser),
        UserRoamingAppDataDir(kSystemUser), UserTempDir(kSystemUser)}) {
    if (fs::create_directories(dir, ec) && dir == ProgramDataDir())
      ::chmod(dir.c_str(), kProgramDataMode);
  }
}

}  // namespace winsim
