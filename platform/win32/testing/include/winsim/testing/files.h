// Helpers of tests that look at files on the simulated machine: host paths as Win32 wide
// text (ASCII paths only), modes, contents.
#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace winsim::testing::files {

inline std::wstring W(const std::filesystem::path& p) {
  const std::string s = p.string();
  return std::wstring(s.begin(), s.end());
}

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
