// "winsim drive list|add <letter>": the machine's drives. Each is a folder under the root; Z: is
// the host's own tree and always there.
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

#include "commands.h"
#include "winsim/machine.h"
#include "winsim/windows_path.h"

namespace winsim::cli {
namespace {
namespace fs = std::filesystem;

int Usage() {
  std::fprintf(stderr, "usage: winsim drive list\n       winsim drive add <letter>   (A-Y)\n");
  return 2;
}

int List() {
  for (char letter = 'A'; letter < 'Z'; ++letter) {
    if (const auto folder = paths::DriveFolder(static_cast<wchar_t>(letter)))
      std::printf("%c:  %s\n", letter, folder->string().c_str());
  }
  std::printf("Z:  /  (the host's own tree)\n");
  return 0;
}

int Add(const std::string& word) {
  std::string letter = word;
  if (letter.size() == 2 && letter[1] == ':') letter.pop_back();
  if (letter.size() != 1) return Usage();
  const char upper = static_cast<char>(letter[0] & ~0x20);
  if (upper < 'A' || upper >= 'Z') return Usage();
  std::error_code ec;
  const fs::path folder = MachineRoot() / std::string(1, upper);
  fs::create_directories(folder, ec);
  if (ec) {
    std::fprintf(stderr, "winsim: cannot add drive %c: %s\n", upper, ec.message().c_str());
    return 1;
  }
  std::printf("%c:  %s\n", upper, folder.string().c_str());
  return 0;
}

}  // namespace

int DriveCommand(const Args& args) {
  if (args.size() == 1 && args[0] == "list") return List();
  if (args.size() == 2 && args[0] == "add") return Add(args[1]);
  return Usage();
}

}  // namespace winsim::cli
