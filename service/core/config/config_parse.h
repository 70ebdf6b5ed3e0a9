// The readers' parsing of the file's text, apart from the file (also the fuzz target's entry).
#pragma once

#include <string>

namespace common::config {

// "<section>" -> "port" as ReadServicePort reads it: 0, or 87 (printing JSON errors).
int ParsePortText(const std::string& text, const char* section, int* port);

// The top-level string `key` as ReadConfigString reads it: 0, 87 or -1.
int ParseConfigStringText(const std::string& text, const std::string& key, std::string& value);

}  // namespace common::config
