#include "command_line.h"

#include <unistd.h>

#include <cstdlib>

#include "winsim/windows_path.h"

namespace winsim::process {

namespace paths = winsim::paths;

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

namespace {

namespace fs = std::filesystem;

bool IsSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

std::wstring CurrentFolder() {
  std::error_code ec;
  return paths::WindowsPathOf(fs::current_path(ec));
}

FoundProgram Look(const std::wstring& path) {
  FoundProgram program;
  const paths::Resolved found = paths::Resolve(path);
  program.error = found.error;
  if (found.error != 0) return program;
  if (!found.exists) {
    program.error = 2;  // ERROR_FILE_NOT_FOUND
    return program;
  }
  std::error_code ec;
  if (!fs::is_regular_file(found.host, ec) || ::access(found.host.c_str(), X_OK) != 0) {
    program.error = 5;  // ERROR_ACCESS_DENIED
    return program;
  }
  program.host = found.host;
  program.windows = found.path.Text();
  return program;
}

}  // namespace

FoundProgram FindProgram(std::wstring_view given) {
  std::wstring name(given);
  if (name.rfind(L"\\??\\", 0) == 0) name.erase(0, 4);
  if (name.empty()) return FoundProgram{2, {}, {}};
  paths::WindowsPath parsed;
  const std::uint32_t error = paths::Parse(name, &parsed);
  if (error != 3) return error != 0 ? FoundProgram{error, {}, {}} : Look(name);
  if (IsSeparator(name.front()) || (name.size() >= 2 && name[1] == L':'))
    return FoundProgram{3, {}, {}};
  if (name.find_first_of(L"\\/") != std::wstring::npos) return Look(CurrentFolder() + L"\\" + name);
  const std::size_t dot = name.rfind(L'.');
  if (dot == std::wstring::npos) name += L".exe";
  std::vector<std::wstring> folders;
  const std::wstring image = paths::ExecutableWindowsPath();
  if (const std::size_t cut = image.rfind(L'\\'); cut != std::wstring::npos)
    folders.push_back(image.substr(0, cut));
  folders.push_back(CurrentFolder());
  folders.push_back(L"C:\\Windows\\System32");
  folders.push_back(L"C:\\Windows");
  if (const char* path = std::getenv("PATH")) {
    std::string_view rest(path);
    while (!rest.empty()) {
      const std::size_t colon = rest.find(':');
      const std::string_view entry = rest.substr(0, colon);
      if (!entry.empty() && entry.front() == '/')
        folders.push_back(paths::WindowsPathOf(fs::path(std::string(entry))));
      rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
    }
  }
  FoundProgram missing{2, {}, {}};
  for (const std::wstring& folder : folders) {
    FoundProgram program = Look(folder + L"\\" + name);
    if (program.error == 0) return program;
  }
  return missing;
}

}  // namespace winsim::process
