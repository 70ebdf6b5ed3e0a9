#include "geometry_json.h"

#include <rapidjson/document.h>

#include <cmath>
#include <limits>

namespace xel_windows_traymgr {
namespace {

// GetInt on a value that is not an int is undefined; fractions, exponents and large values
// are read as doubles and saturated instead.
std::optional<int> IntMember(const rapidjson::Value& object, const char* name) {
  auto member = object.FindMember(name);
  if (member == object.MemberEnd() || !member->value.IsNumber()) return std::nullopt;
  const rapidjson::Value& value = member->value;
  if (value.IsInt()) return value.GetInt();
  return SaturatedInt(value.GetDouble());
}

std::optional<int> PositiveMember(const rapidjson::Value& object, const char* name) {
  std::optional<int> value = IntMember(object, name);
  if (value && *value <= 0) return std::nullopt;
  return value;
}

}  // namespace

int SaturatedInt(double value) {
  const double number = std::trunc(value);
  if (std::isnan(number)) return 0;
  if (number >= static_cast<double>(std::numeric_limits<int>::max()))
    return std::numeric_limits<int>::max();
  if (number <= static_cast<double>(std::numeric_limits<int>::min()))
    return std::numeric_limits<int>::min();
  return static_cast<int>(number);
}

int SaturatedInt(std::int64_t value) {
  if (value > std::numeric_limits<int>::max()) return std::numeric_limits<int>::max();
  if (value < std::numeric_limits<int>::min()) return std::numeric_limits<int>::min();
  return static_cast<int>(value);
}

int Scaled(int logical, double scale) { return SaturatedInt(logical * scale); }

std::optional<GeometryMembers> ParseGeometry(const std::string& text) {
  rapidjson::Document document;
  document.Parse(text.c_str(), text.size());
  if (document.HasParseError() || !document.IsObject()) return std::nullopt;
  GeometryMembers members;
  members.x = IntMember(document, "x");
  members.y = IntMember(document, "y");
  members.w = PositiveMember(document, "w");
  members.h = PositiveMember(document, "h");
  return members;
}

}  // namespace xel_windows_traymgr
