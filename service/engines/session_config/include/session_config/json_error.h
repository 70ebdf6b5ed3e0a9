#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace vpn {

// The kind of a JSON error and, for a syntax error, its byte position: "parse_error.101 at byte
// 17", "type_error.302". The library's own message quotes the text it read, which may hold a
// trojan password or a WireGuard private key, so it never reaches a log.
std::string DescribeJsonError(const nlohmann::json::exception& error);

}  // namespace vpn
