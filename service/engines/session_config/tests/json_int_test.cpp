// Integer members of a request: the library's conversion rules, without its undefined casts.
#include <cmath>
#include <limits>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "session_config/json_int.h"

namespace {

using nlohmann::json;

// One conversion: `text` is parsed by the library, `converts` is JsonToInt's expected result and
// `value` is the int it must store.
struct IntCase {
  const char* text;
  bool converts;
  int value;
};

// Integers keep their low 32 bits (4294967739 is 2^32 + 443, so 443), doubles are truncated toward
// zero and must fit in an int, booleans give 1 or 0, and strings, null, arrays and objects are
// refused.
TEST(JsonToInt, ConvertsAsTheLibraryDoesWhereDefined) {
  const IntCase cases[] = {
      {"443", true, 443},
      {"-7", true, -7},
      {"443.7", true, 443},
      {"-443.7", true, -443},
      {"-0.9", true, 0},
      {"true", true, 1},
      {"false", true, 0},
      {"2147483647", true, 2147483647},
      {"2147483648", true, std::numeric_limits<int>::min()},  // low 32 bits
      {"4294967739", true, 443},
      {"-4294967295", true, 1},
      {"18446744073709551615", true, -1},
      {"2147483647.9", true, 2147483647},
      {"-2147483648.9", true, std::numeric_limits<int>::min()},
      {"2147483648.0", false, 0},
      {"-2147483649.0", false, 0},
      {"3e9", false, 0},
      {"1e300", false, 0},
      {"18446744073709551616", false, 0},  // beyond 64 bits the library holds a double
      {"\"443\"", false, 0},
      {"null", false, 0},
      {"[443]", false, 0},
      {"{}", false, 0},
  };
  for (const IntCase& c : cases) {
    SCOPED_TRACE(c.text);
    // 12345 is a sentinel, because a refused value must leave `out` as it was.
    int out = 12345;
    EXPECT_EQ(vpn::JsonToInt(json::parse(c.text), out), c.converts);
    EXPECT_EQ(out, c.converts ? c.value : 12345);
  }
}

TEST(JsonToInt, RejectsNonFiniteNumbers) {
  // JSON text cannot spell NaN or infinity, so these values are built as doubles directly.
  for (const double value : {std::nan(""), std::numeric_limits<double>::infinity(),
                             -std::numeric_limits<double>::infinity()}) {
    int out = 5;
    EXPECT_FALSE(vpn::JsonToInt(json(value), out));
    EXPECT_EQ(out, 5);
  }
}

}  // namespace
