#include "winsim/machine.h"

#include <pthread.h>
#include <sys/stat.h>

#include <cstdlib>
#include <mutex>
#include <string>

namespace winsim {
namespace fs = std::filesystem;

namespace {

// The root and its state folder, worked out again only when the setting they come from changed:
// every call that reaches the machine's state asks for them. Never destroyed: static objects
// reach the machine while the process ends.
struct Folders {
  std::mutex mutex;
  bool known = false;
  bool rooted = false;  // by WINSIM_ROOT, else under the home folder
  std::string base;
  fs::path root;
  fs::path state;
};

// A child forked while another thread looked gets the cache unlocked.
Folders& TheFolders() {
  static Folders* folders = [] {
    ::pthread_atfork([] { TheFolders().mutex.lock(); }, [] { TheFolders().mutex.unlock(); },
                     [] { TheFolders().mutex.unlock(); });
    return new Folders;
  }();
  return *folders;
}

// The folder `pick` names, for the setting as it is now.
fs::path Current(fs::path Folders::*pick) {
  const char* root = std::getenv("WINSIM_ROOT");
  const bool rooted = root != nullptr && *root != '\0';
  const char* home = std::getenv("HOME");
  const char* base = rooted ? root : (home != nullptr && *home != '\0' ? home : "/tmp");
  Folders& folders = TheFolders();
  std::lock_guard lock(folders.mutex);
  if (!folders.known || folders.rooted != rooted || folders.base != base) {
    folders.root = rooted ? fs::path(base) : fs::path(base) / ".winsim";
    folders.state = folders.root / "machine";
    folders.rooted = rooted;
    folders.base = base;
    folders.known = true;
  }
  return folders.*pick;
}

}  // namespace

fs::path MachineRoot() { return Current(&Folders::root); }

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
fs::path StateDir() { return Current(&Folders::state); }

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
