// The plugin host's text form of standard-codec values, for scripts and for its output:
//   null  true  false  5 (int32)  5L or a number past int32 (int64)  1.5  2e3 (double)
//   "text" (JSON escapes; a surrogate pair is one character, a lone half is refused)
//   'text' (raw, no escapes)  [a, b]  {key: value}
//   uint8[1, 2]  int32[..]  int64[..]  float32[..]  float64[..]
#pragma once

#include <flutter/encodable_value.h>

#include <optional>
#include <string>
#include <string_view>

namespace plugin_host {

// The value the whole text spells, or nothing when it is not one value. Then `error`, when
// given, says where and why if the text has a fault worth naming (a lone surrogate), else "".
std::optional<flutter::EncodableValue> ParseValue(std::string_view text,
                                                  std::string* error = nullptr);

std::string FormatValue(const flutter::EncodableValue& value);

}  // namespace plugin_host
