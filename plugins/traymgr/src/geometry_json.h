// The popup's geometry text: a JSON object whose "x", "y", "w", "h" members count only when
// they are numbers.
#pragma once

#include <optional>
#include <string>

namespace xel_windows_traymgr {

struct GeometryMembers {
  std::optional<int> x;
  std::optional<int> y;
  std::optional<int> w;  // only when greater than 0
  std::optional<int> h;  // only when greater than 0
};

// Null when the text does not parse or its root is no object. Numbers that are not 32-bit
// integers are truncated toward zero and saturated to the int range.
std::optional<GeometryMembers> ParseGeometry(const std::string& text);

}  // namespace xel_windows_traymgr
