// The service's file locations and its one file writer.
//
// <ProgramData>\ORVANE holds the engines' configuration files, which carry secrets (the trojan
// password, a WireGuard private key). Every folder WriteFile makes and every file it writes gets
// a protected access list for the local system account and Administrators only.
#pragma once

#include <string>

namespace common::file {

// Results of WriteFile.
inline constexpr int kWriteOk = 0;
inline constexpr int kWriteFailed = 3;

// <ProgramData>\ORVANE. False (logged, `dir` untouched) when the program-data folder is unknown.
bool GetOrvaneProgramDataDir(std::wstring& dir);

// The temporary folder (<LocalAppData>\Temp) of the user logged on at the console, else of the
// first active session with a user. Needs the local system account. False when no session has a
// user or the folder is unknown; `dir` is then untouched.
bool GetWireguardConfPath2(std::wstring& dir);

// Replaces the file with `content`, every LF written as CR LF, no byte-order mark. Missing
// folders above it are made protected. A reader sees the old file or the new one, never a part:
// the content goes to a new protected file in the same folder that then replaces the old one.
// Folders from the data folder down and an existing file must be neither links nor writable by
// other accounts. A target that someone holds open (the engine reading leaf.conf) cannot be
// replaced: the replace is tried again for about a second, then the old file stays. Returns 0,
// or 3 when nothing was written.
int WriteFile(const std::wstring& path, const std::string& content);

}  // namespace common::file
