#pragma once

#include <nlohmann/json.hpp>

namespace vpn {

// Reads an integer member of a request: an integral number keeps its low 32 bits as a signed
// int, a fraction is truncated toward zero, true and false read as 1 and 0. False, with `out`
// untouched, for any other type and for a fraction whose truncation does not fit an int (a
// plain cast would be undefined there).
bool JsonToInt(const nlohmann::json& value, int& out);

}  // namespace vpn
