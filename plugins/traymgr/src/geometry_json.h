// The popup's geometry text: a JSON object whose "x", "y", "w", "h" members count only when
// they are numbers.
#pragma once

#include <cstdint>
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

// Geometry arithmetic that saturates at the int range instead of overflowing: a size in
// logical pixels times the scale (truncated toward zero), and sums of edges.
int SaturatedInt(double value);
int SaturatedInt(std::int64_t value);
int Scaled(int logical, double scale);

}  // namespace xel_windows_traymgr
