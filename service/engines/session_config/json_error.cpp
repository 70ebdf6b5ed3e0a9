#include "session_config/json_error.h"

namespace vpn {

namespace {

// The library numbers its exception ids by class.
const char* KindOf(int id) {
  if (id >= 100 && id < 200) return "parse_error";
  if (id >= 200 && id < 300) return "invalid_iterator";
  if (id >= 300 && id < 400) return "type_error";
  if (id >= 400 && id < 500) return "out_of_range";
  return "other_error";
}

}  // namespace

std::string DescribeJsonError(const nlohmann::json::exception& error) {
  std::string text = KindOf(error.id);
  text += '.';
  text += std::to_string(error.id);
  if (const auto* parse = dynamic_cast<const nlohmann::json::parse_error*>(&error)) {
    text += " at byte ";
    text += std::to_string(parse->byte);
  }
  return text;
}

}  // namespace vpn
