// Paths between the wide strings of the Win32 API and std::filesystem::path, through UTF-8 so
// that no conversion depends on the process's locale.
#pragma once

#include <filesystem>
#include <string>

namespace Tamrel::debug::sentry {

std::filesystem::path PathFromWide(const std::wstring& text);
std::wstring WideFromPath(const std::filesystem::path& path);
// UTF-8 text of the path, for the log and the crash-report client's narrow interface.
std::string Utf8FromPath(const std::filesystem::path& path);

}  // namespace Tamrel::debug::sentry
