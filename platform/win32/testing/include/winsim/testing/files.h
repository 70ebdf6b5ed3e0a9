// Helpers of tests of the simulation itself that look at machine files on the host side (modes,
// links, contents). Other tests use machine_files.h and Windows paths.
#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "winsim/windows_path.h"

namespace winsim::testing::files {

// The Windows path of a host file: X:\... below a drive folder, Z:\... elsewhere.
inline std::wstring W(const std::filesystem::path& p) { return winsim::paths::WindowsPathOf(p); }

inline unsigned Mode(const std::filesystem::path& p) {
  struct stat info {};
  if (::lstat(p.c_str(), &info) != 0) return 0xFFFF;
  return info.st_mode & 07777;
}

inline std::string Read(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void Plant(const std::filesystem::path& p, const std::string& bytes, unsigned mode) {
  std::ofstream(p, std::ios::binary) << bytes;
  std::filesystem::permissions(p, static_cast<std::filesystem::perms>(mode),
                               std::filesystem::perm_options::replace);
}

}  // namespace winsim::testing::files
