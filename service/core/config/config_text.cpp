#include "config_text.h"

#include <exception>
#include <filesystem>
#include <fstream>

#include "text/text_conversion.h"

namespace common::config {

std::optional<std::string> ReadConfigText(const std::wstring& path) {
  try {
    // Through UTF-8: a path made from wide text in the process's locale fails outside ASCII.
    std::ifstream in{text::PathFromWide(path)};
    if (!in.is_open()) return std::nullopt;
    std::string text;
    char chunk[4096];
    // read() turns a failing read (e.g. a folder opened as a file) into badbit, never a throw.
    while (in.read(chunk, sizeof chunk), in.gcount() > 0) {
      text.append(chunk, static_cast<std::size_t>(in.gcount()));
    }
    if (in.bad()) return std::nullopt;
    return text;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace common::config
