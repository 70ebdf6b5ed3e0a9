// Test helpers around the stand-in leaf.dll: where it lies, a configuration text as the service
// writes it, and a loaded copy with its entry points.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "leaf/leaf_api.h"
#include "win/windows.h"

namespace leaf_testing {

// The build's bin folder: the stand-in leaf.dll, and its variant without leaf_ping under
// leaf_missing_entry/.
inline std::filesystem::path BinDir() {
  const char* dir = std::getenv("ORVANE_BIN_DIR");
  return dir ? std::filesystem::path(dir)
             : std::filesystem::read_symlink("/proc/self/exe").parent_path();
}

// The engine configuration in the service's layout (CR LF line ends, as the service's text-mode
// write stores it, when `crlf`).
inline std::string ConfigText(const std::string& host = "node.example.net",
                              const std::string& port = "443",
                              const std::string& password = "s3cret-pass",
                              const std::string& final_target = "Proxy", bool crlf = false) {
  std::string text =
      "[General]\ndns-server = 8.8.8.8\ntun = auto\nlogoutput = callback\nloglevel = debug\n\n"
      "[Proxy]\nDirect = direct\nProxy = trojan, " +
      host + ", " + port + ", password=" + password +
      ", sni=edge.example.com\n\n[Rule]\nDOMAIN-SUFFIX, lan.example , Direct\n\n\nFINAL, " +
      final_target + "\n";
  if (!crlf) return text;
  std::string converted;
  for (char c : text) {
    if (c == '\n') converted += '\r';
    converted += c;
  }
  return converted;
}

// One LoadLibraryW reference to a leaf.dll, with typed look-ups.
class Library {
 public:
  // `path` is a Windows path.
  explicit Library(const std::wstring& path) : module_(LoadLibraryW(path.c_str())) {}
  ~Library() {
    if (module_) FreeLibrary(module_);
  }
  Library(const Library&) = delete;
  Library& operator=(const Library&) = delete;

  HMODULE get() const { return module_; }
  template <typename Fn>
  Fn Find(const char* name) const {
    return reinterpret_cast<Fn>(reinterpret_cast<void (*)()>(GetProcAddress(module_, name)));
  }

 private:
  HMODULE module_;
};

}  // namespace leaf_testing
