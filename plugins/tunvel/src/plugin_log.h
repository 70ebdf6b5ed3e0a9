// The plugin's log: tunvel_plugin.log in <LocalAppData>\Temp\ORVANE\Log, 1 MiB x 5 files, LF.
#pragma once

#include <optional>
#include <string>

namespace vpn {

// <LocalAppData>\Temp\ORVANE of the user who runs the application; false (out unchanged) when
// the known folder is not available.
bool GetOrvaneTempDir(std::wstring& out);

// The log file's path, or nothing when no folder is known: then the plugin has no file log,
// rather than one at the root of the current drive.
std::optional<std::wstring> PluginLogPath();

// Creates the folder and the logger with its rolling file appender; the file opens at the first
// record. Once per process; without a known folder nothing is set up.
void SetUpPluginLog();

}  // namespace vpn
