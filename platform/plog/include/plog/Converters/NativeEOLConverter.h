#pragma once

#include <string>

#include "plog/Converters/UTF8Converter.h"

namespace plog {

// Line ends as the target system writes them. The product runs on Windows (here on a simulated
// one), so every "\n" becomes "\r\n" on every build host.
template <class NextConverter = UTF8Converter>
class NativeEOLConverter {
 public:
  static std::string header(const std::string& str) { return NextConverter::header(toCrLf(str)); }
  static std::string convert(const std::string& str) { return NextConverter::convert(toCrLf(str)); }

 private:
  static std::string toCrLf(const std::string& str) {
    std::string out;
    out.reserve(str.size() + 2);
    for (const char c : str) {
      if (c == '\n') out += '\r';
      out += c;
    }
    return out;
  }
};

}  // namespace plog
