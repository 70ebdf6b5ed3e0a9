// The simulated machine's registry as the machine itself (the winsim tool, tests) sees it.
// Keys are named by full path with a root of "HKLM" or "HKCU" (the current user's hive), for
// example "HKLM\SOFTWARE\WOW6432Node\Valve"; the 32-bit view is that explicit path.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace winsim::registry {

struct Value {
  std::string name;
  std::uint32_t type = 1;  // REG_SZ
  std::string text;        // UTF-8, for the string types
  std::uint32_t number = 0;
  bool terminated = true;  // whether the stored string carries its null
};

// Creates the key and its parents; false for a path outside HKLM and HKCU.
bool CreateKey(const std::string& key);
// Creates the key as needed and stores the value (replacing one of the same name).
bool SetValue(const std::string& key, const Value& value);
bool DeleteKey(const std::string& key);  // with its subkeys

std::vector<std::string> SubkeyNames(const std::string& key);  // in enumeration order
std::vector<Value> Values(const std::string& key);
bool KeyExists(const std::string& key);

// Registry handles opened through the API and not closed yet, in this process.
std::size_t OpenKeyCount();

}  // namespace winsim::registry
