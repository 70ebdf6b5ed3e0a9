// The installer log's file name, built once per InitLog call.
#pragma once

#include <ctime>
#include <string>
#include <string_view>

namespace caldrix {

// The tag as it may stand in a file name: path separators, drive colons and the other
// characters Windows refuses in names become '_', and no ".." survives.
std::wstring SafeLogTag(std::wstring_view tag);

// <folder>\Temp\TamrelVPN-<safe tag>-<yymmdd-HHMMSS>.txt, a Windows path.
std::wstring InstallLogPath(std::wstring_view local_app_data, std::wstring_view tag,
                            const std::tm& local_time);

// The folder part of a Windows path ('\' or '/' separating); empty when it has none.
std::wstring ParentFolder(std::wstring_view path);

}  // namespace caldrix
