// "winsim machine [show]": the machine's root and the tree of folders and files under it.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "commands.h"
#include "winsim/machine.h"

namespace winsim::cli {
namespace {
namespace fs = std::filesystem;

void PrintTree(const fs::path& folder, int depth) {
  std::vector<fs::directory_entry> entries;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    entries.push_back(*it);
  }
  if (ec) {
    std::printf("%*s(cannot list: %s)\n", depth * 2, "", ec.message().c_str());
    return;
  }
  std::sort(entries.begin(), entries.end(),
            [](const auto& a, const auto& b) { return a.path().filename() < b.path().filename(); });
  for (const fs::directory_entry& entry : entries) {
    const std::string name = entry.path().filename().string();
    // Folder symlinks are shown, not followed, so a loop cannot run away.
    if (entry.is_symlink(ec)) {
      std::printf("%*s%s -> %s\n", depth * 2, "", name.c_str(),
                  fs::read_symlink(entry.path(), ec).string().c_str());
    } else if (entry.is_directory(ec)) {
      std::printf("%*s%s/\n", depth * 2, "", name.c_str());
      PrintTree(entry.path(), depth + 1);
    } else {
      const auto size = entry.file_size(ec);
      std::printf("%*s%s (%llu bytes)\n", depth * 2, "", name.c_str(),
                  ec ? 0ull : static_cast<unsigned long long>(size));
    }
  }
}

int Show() {
  const fs::path root = MachineRoot();
  std::error_code ec;
  if (!fs::is_directory(root, ec)) {
    std::printf("root: %s (not created yet)\n", root.string().c_str());
    return 1;
  }
  std::printf("root: %s\n", root.string().c_str());
  PrintTree(root, 1);
  return 0;
}

}  // namespace

int MachineCommand(const Args& args) {
  if (args.empty() || (args.size() == 1 && args[0] == "show")) return Show();
  std::fprintf(stderr, "usage: winsim machine [show]\n");
  return 2;
}

}  // namespace winsim::cli
