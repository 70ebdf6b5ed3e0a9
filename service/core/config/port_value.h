// Turns the JSON value of a "port" key into a usable TCP port.
#pragma once

#include <optional>

#include <nlohmann/json.hpp>

namespace common::config {

// Integers are taken as they are, floating-point numbers truncated toward zero, true is 1 and
// false 0; the result must lie in 1..65535, else there is no port. The conversion is done by
// hand because converting an out-of-range double to int is undefined.
// Other types throw nlohmann's type_error ("type must be number, but is ...").
std::optional<int> PortFromJson(const nlohmann::json& value);

}  // namespace common::config
