#include "config_text.h"

#include "files/files.h"

namespace common::config {

std::optional<std::string> ReadConfigText(const std::wstring& path) {
  std::string text;
  if (file::ReadWholeFile(path, text) != ERROR_SUCCESS) return std::nullopt;
  return text;
}

}  // namespace common::config
