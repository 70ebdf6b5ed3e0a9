#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace vpn::testing {

// A session configuration request: the outer object whose "config" string holds `inner`.
inline std::string Request(const std::string& inner) {
  return nlohmann::json{{"config", inner}}.dump();
}

}  // namespace vpn::testing
