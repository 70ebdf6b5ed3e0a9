// Launcher files found below a folder, as Windows lists them.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "win/windows.h"

namespace game {

// Calls `on_file` with the path of every file below `folder`, at any depth, whose name ends in
// exactly `extension`, in the order the file system lists each folder, entering a subfolder
// where it is met; linked folders are not entered. `on_file` answers false to end the walk. A
// subfolder that cannot be listed is passed over; the result is the error of listing `folder`
// itself (ERROR_SUCCESS when it could be listed).
DWORD WalkFiles(const std::wstring& folder, std::wstring_view extension,
                const std::function<bool(const std::wstring&)>& on_file);

// UTF-8 text of launcher files and registry values to the wide paths of the Win32 calls, and
// back, never through the ANSI code page.
std::wstring Wide(std::string_view utf8);
std::string Utf8(std::wstring_view wide);

}  // namespace game
