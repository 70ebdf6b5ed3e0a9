#include "port_value.h"

#include <cmath>
#include <cstdint>

namespace common::config {
namespace {

constexpr std::int64_t kMinPort = 1;
constexpr std::int64_t kMaxPort = 65535;

std::optional<int> InRange(std::int64_t n) {
  if (n < kMinPort || n > kMaxPort) return std::nullopt;
  return static_cast<int>(n);
}

}  // namespace

std::optional<int> PortFromJson(const nlohmann::json& value) {
  using value_t = nlohmann::json::value_t;
  switch (value.type()) {
    case value_t::number_integer:
      return InRange(value.get<std::int64_t>());
    case value_t::number_unsigned: {
      const auto n = value.get<std::uint64_t>();
      if (n > static_cast<std::uint64_t>(kMaxPort)) return std::nullopt;
      return InRange(static_cast<std::int64_t>(n));
    }
    case value_t::number_float: {
      const double d = std::trunc(value.get<double>());
      // NaN fails both comparisons' negation, so it is rejected here too.
      if (!(d >= static_cast<double>(kMinPort) && d <= static_cast<double>(kMaxPort))) {
        return std::nullopt;
      }
      return static_cast<int>(d);
    }
    case value_t::boolean:
      return InRange(value.get<bool>() ? 1 : 0);
    default:
      return value.get<int>();  // throws the type_error the callers print
  }
}

}  // namespace common::config
