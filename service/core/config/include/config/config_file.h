// Readers of config\config.json beside the service executable: the two loopback ports and the
// crash-report keys. Each call opens, parses and closes the file; nothing is cached. No reader
// throws; every failure is a result code, and the callers pick the fallbacks.
#pragma once

#include <string>

namespace common::config {

// Results of the readers (Windows error numbers where one fits).
enum ConfigReadResult : int {
  kConfigReadOk = 0,
  kConfigCannotOpen = 1,   // port readers: the file cannot be opened or read
  kConfigFileMissing = 2,  // GetConfigFilePath: no such file; ReadConfigString: cannot open
  kConfigInvalid = 87,     // not the expected layout, JSON error, or an unusable port
  kConfigValueError = -1,  // ReadConfigString: value not a string, or a JSON error
};

// What the callers use when a port cannot be read.
inline constexpr int kDefaultServicePort = 50156;
inline constexpr int kDefaultUiChannelPort = 50166;

// Given an empty path, uses <executable folder>\config\config.json; else takes the path as is.
// Returns 0 with the path in `config_path` when the file exists; otherwise clears it and returns
// 2 (also when the existence test itself fails, e.g. access denied).
int GetConfigFilePath(std::wstring& config_path, std::wstring path);

// Reads "VpnService" -> "port" into *port. Prints the path on std::wcout and JSON errors on
// std::cout. Returns 0, 1 (cannot open) or 87 (layout, JSON error, or not a port 1..65535).
int ReadServicePort(const std::wstring& path, int* port);

// Reads "TunvelPlugin" -> "port" into *port; as ReadServicePort without printing the path.
int ReadUiChannelPort(const std::wstring& path, int* port);

// Reads the top-level string `key` into `value`. Returns 0, 2 (cannot open), 87 (root not an
// object, or key missing) or -1 (not a string, or a JSON error). Prints nothing.
int ReadConfigString(const std::wstring& path, const std::string& key, std::string& value);

}  // namespace common::config
