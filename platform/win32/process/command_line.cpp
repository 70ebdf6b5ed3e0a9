#include "command_line.h"

#include <cctype>

#include "winsim/machine.h"

namespace winsim::process {

std::vector<std::string> SplitCommandLine(std::string_view text) {
  std::vector<std::string> args;
  std::size_t i = 0;
  // The program name: no escapes, quotes only delimit.
  std::string program;
  if (i < text.size() && text[i] == '"') {
    const std::size_t close = text.find('"', i + 1);
    program = std::string(text.substr(
        i + 1, close == std::string_view::npos ? std::string_view::npos : close - i - 1));
    i = close == std::string_view::npos ? text.size() : close + 1;
  } else {
    while (i < text.size() && text[i] != ' ' && text[i] != '\t') program += text[i++];
  }
  args.push_back(program);
  while (true) {
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    if (i >= text.size()) break;
    std::string arg;
    bool quoted = false;
    while (i < text.size() && (quoted || (text[i] != ' ' && text[i] != '\t'))) {
      std::size_t slashes = 0;
      while (i < text.size() && text[i] == '\\') {
        ++slashes;
        ++i;
      }
      if (i < text.size() && text[i] == '"') {
        arg.append(slashes / 2, '\\');
        if (slashes % 2 == 1) {
          arg += '"';
        } else if (quoted && i + 1 < text.size() && text[i + 1] == '"') {
          arg += '"';  // "" inside quotes is a literal quote
          ++i;
        } else {
          quoted = !quoted;
        }
        ++i;
      } else {
        arg.append(slashes, '\\');
        if (i < text.size() && (quoted || (text[i] != ' ' && text[i] != '\t'))) arg += text[i++];
      }
    }
    args.push_back(arg);
  }
  return args;
}

std::filesystem::path HostPath(std::string_view path) {
  std::string text(path);
  if (text.rfind("\\??\\", 0) == 0) text.erase(0, 4);
  std::filesystem::path base;
  if (text.size() >= 3 && std::isalpha(static_cast<unsigned char>(text[0])) && text[1] == ':' &&
      (text[2] == '\\' || text[2] == '/')) {
    base = MachineRoot() / std::string(1, static_cast<char>(std::toupper(text[0])));
    text.erase(0, 3);
  }
  for (char& c : text) {
    if (c == '\\') c = '/';
  }
  return base.empty() ? std::filesystem::path(text) : base / text;
}

}  // namespace winsim::process
