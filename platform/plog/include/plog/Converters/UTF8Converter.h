#pragma once

#include <string>

namespace plog {

// Records are formatted as UTF-8 already; a new file starts with the UTF-8 signature.
class UTF8Converter {
 public:
  static std::string header(const std::string& str) { return "\xEF\xBB\xBF" + convert(str); }
  static std::string convert(std::string str) { return str; }
};

}  // namespace plog
