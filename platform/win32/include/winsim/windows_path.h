// Windows paths on the simulated machine: the one place that reads, checks and maps them.
// Drives are folders under the machine root (<root>/C, <root>/D ...); the host's own tree is
// drive Z:. Names are found case-insensitively as NTFS finds them, and keep the case they were
// created with. Every path-taking and path-giving Win32 call goes through here.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace winsim::paths {

// The drive that shows the host's own tree.
inline constexpr wchar_t kHostDrive = L'Z';

// A fully qualified path, normalised: `drive` is an upper-case letter, `parts` the names below
// the drive's root ("." and ".." resolved, repeated separators and trailing dots and blanks gone).
struct WindowsPath {
  wchar_t drive = 0;
  std::vector<std::wstring> parts;

  // "C:\a\b", or "C:\" for the root.
  std::wstring Text() const;
};

// Reads `text` as X:\..., X:/... (mixed separators too) or \\?\X:\... (taken verbatim, as
// Windows does). Returns 0, ERROR_PATH_NOT_FOUND (3) for what is not fully qualified
// (relative, \x, /x, C:x), ERROR_BAD_NETPATH (53) for a UNC path (the machine has no network
// shares), or ERROR_INVALID_NAME (123) for a name with a character Windows forbids. With
// `wildcards_in_last`, '*' and '?' may stand in the last name (FindFirstFileW).
std::uint32_t Parse(std::wstring_view text, WindowsPath* out, bool wildcards_in_last = false);

// The host folder of a drive (Z: is "/"), or nothing when the machine has no such drive.
std::optional<std::filesystem::path> DriveFolder(wchar_t letter);

// A path looked up on the machine.
struct Resolved {
  // 0; or why the path cannot name anything: 3 not fully qualified, missing drive or a folder
  // above the last name is missing (or is a file), 123 invalid name, 53 UNC, 1921 link loop,
  // 5 a folder above cannot be searched.
  std::uint32_t error = 0;
  bool exists = false;           // the last name is there (a link counts, even a broken one)
  std::filesystem::path host;    // existing names as stored; a missing last name as given
  WindowsPath path;              // the same, as a Windows path
};

// Looks `text` up name by name: the exact name first, then any name equal to it under
// Windows' case rules. When only the last name is missing, error is 0 and exists false: the
// caller answers ERROR_FILE_NOT_FOUND or makes the file.
Resolved Resolve(std::wstring_view text);
Resolved Resolve(const WindowsPath& path);

// The Windows path of a host path: X:\... under a drive folder, Z:\... otherwise. Lexical: a
// link is named where it is, not where it points.
std::wstring WindowsPathOf(const std::filesystem::path& host);

// A process started by a Windows path (CreateProcessW, the service manager) finds that path in
// this variable: its image is named so even when the host file is a link to the build's program.
inline constexpr char kImagePathVariable[] = "WINSIM_IMAGE_PATH";

// The running executable's Windows path: the one it was started by when that still names this
// executable, else the Windows path of the host file.
std::wstring ExecutableWindowsPath();

// Host paths are UTF-8 bytes; a name that is not valid UTF-8 reads with U+FFFD.
std::filesystem::path HostName(std::wstring_view name);
std::wstring WideName(const std::filesystem::path& host_name);

// Case as NTFS's upcase table has it: Unicode simple upper case of each UTF-16 unit.
wchar_t UpperCase(wchar_t c);
std::wstring UpperCase(std::wstring_view text);
std::wstring LowerCase(std::wstring_view text);
bool SameName(std::wstring_view a, std::wstring_view b);
// NTFS's order of names in a folder: upper-cased UTF-16 code units, compared as numbers.
bool NameBefore(std::wstring_view a, std::wstring_view b);
// Whether `name` matches a FindFirstFileW pattern ('*' any run, '?' one character; "*.*" and
// "*" match every name), under Windows' case rules.
bool MatchesPattern(std::wstring_view name, std::wstring_view pattern);

// The application id the filtering engine gives a file: its volume device path with the path
// below the drive, lower-cased ("\device\harddiskvolume3\games\x.exe" for C:\Games\x.exe).
std::wstring ApplicationIdText(const WindowsPath& resolved);

}  // namespace winsim::paths
