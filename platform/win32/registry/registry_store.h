// The registry document: keys by full path ("HKLM\...", "HKCU\..."), compared ignoring ASCII
// case as Windows compares key and value names.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "winsim/registry.h"

namespace winsim::registry {

// The path with empty elements dropped and a known root, or nothing.
std::optional<std::string> NormalPath(const std::string& key);
// key joined with a relative path, normalised.
std::optional<std::string> Join(const std::string& key, const std::string& relative);
std::optional<Value> FindValue(const std::string& key, const std::string& name);

}  // namespace winsim::registry
