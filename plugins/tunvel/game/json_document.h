// JSON from outside the plugin (Dart's game description, launcher files) read into the
// order-keeping value.
#pragma once

#include <nlohmann/json.hpp>

#include <string>

namespace game {

// Object members keep document order.
using Json = nlohmann::ordered_json;

// Deeper than any real description or item file. Copying or printing a value recurses once per
// level, so this also bounds the stack those need.
inline constexpr int kMaxJsonDepth = 64;

// Parses `text` as one JSON value (comments not allowed, nothing after it). Throws
// Json::parse_error for text that is not JSON, and for arrays and objects nested more than
// kMaxJsonDepth deep, before any such value is built. A repeated key keeps its first place and
// takes the last value, as the library's own parser does. Time grows linearly with the text.
Json ParseJsonDocument(const std::string& text);

}  // namespace game
