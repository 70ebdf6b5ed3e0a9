#include "session_config/json_int.h"

#include <cmath>
#include <cstdint>
#include <limits>

namespace vpn {

namespace {

int LowBits(std::uint64_t value) {
  // Conversion to a signed type is modular since C++20.
  return static_cast<int>(static_cast<std::uint32_t>(value));
}

}  // namespace

bool JsonToInt(const nlohmann::json& value, int& out) {
  switch (value.type()) {
    case nlohmann::json::value_t::boolean:
      out = value.get<bool>() ? 1 : 0;
      return true;
    case nlohmann::json::value_t::number_integer:
      out = LowBits(static_cast<std::uint64_t>(value.get<std::int64_t>()));
      return true;
    case nlohmann::json::value_t::number_unsigned:
      out = LowBits(value.get<std::uint64_t>());
      return true;
    case nlohmann::json::value_t::number_float: {
      const double truncated = std::trunc(value.get<double>());
      // Both bounds are exact doubles; NaN fails both comparisons.
      if (!(truncated >= static_cast<double>(std::numeric_limits<int>::min()) &&
            truncated <= static_cast<double>(std::numeric_limits<int>::max()))) {
        return false;
      }
      out = static_cast<int>(truncated);
      return true;
    }
    default:
      return false;
  }
}

}  // namespace vpn
