// The simulated machine's state lives under one root folder (WINSIM_ROOT), shared by every
// process of a run the way processes share one Windows machine. Only platform/ and tests use
// this header; product code sees the Win32 API alone.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace winsim {

// WINSIM_ROOT when set, else a per-user default ($HOME/.winsim).
std::filesystem::path MachineRoot();

// Creates the machine's folder tree if it is missing; safe to call repeatedly.
void EnsureMachineTree();

// The system drive: <root>/C.
std::filesystem::path DriveRoot();
std::filesystem::path ProgramDataDir();
// ProgramData's mode on a new machine: Windows' default list there (SYSTEM and Administrators
// full control, Users read, and Users may add files and folders to every folder that inherits
// it) reads as a sticky folder open to all; see the kernel's file security.
inline constexpr unsigned kProgramDataMode = 01777;
std::filesystem::path ProgramFilesDir();
std::filesystem::path UserProfileDir(std::string_view user);
std::filesystem::path UserLocalAppDataDir(std::string_view user);
std::filesystem::path UserRoamingAppDataDir(std::string_view user);
std::filesystem::path UserTempDir(std::string_view user);

// Where the machine-wide documents live (services, WFP, registry, network): <root>/machine.
std::filesystem::path StateDir();

// The account this process runs as: WINSIM_USER, else the interactive user "User".
// Processes started by the simulated service manager run as "SYSTEM".
std::string CurrentUser();
inline constexpr std::string_view kInteractiveUser = "User";
inline constexpr std::string_view kSystemUser = "SYSTEM";

}  // namespace winsim
