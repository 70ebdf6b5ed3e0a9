// Reads the whole configuration file as narrow text.
#pragma once

#include <optional>
#include <string>

namespace common::config {

// The file's bytes, or nothing when it cannot be opened or read (a folder in its place, no
// access, a name Windows refuses).
std::optional<std::string> ReadConfigText(const std::wstring& path);

}  // namespace common::config
