// Launchers and registry hand out Windows path texts joined with '\'. The file-system calls get
// them with '/' instead, which Windows reads the same way.
#pragma once

#include <filesystem>
#include <string>

namespace game {

inline std::filesystem::path FsPath(std::string text) {
  for (char& c : text) {
    if (c == '\\') c = '/';
  }
  return std::filesystem::path(text);
}

}  // namespace game
