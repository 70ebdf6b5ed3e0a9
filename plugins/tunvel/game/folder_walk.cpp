#include "game/folder_walk.h"

#include <vector>

#include "files/files.h"
#include "files/path.h"
#include "text/text_conversion.h"

namespace game {

DWORD WalkFiles(const std::wstring& folder, std::wstring_view extension,
                const std::function<bool(const std::wstring&)>& on_file) {
  struct Open {
    std::wstring path;
    std::vector<common::file::FolderEntry> entries;
    std::size_t next = 0;
  };
  // Folders nest as deep as their paths allow: the walk keeps its own stack.
  std::vector<Open> open(1);
  open[0].path = folder;
  if (const DWORD error = common::file::ListFolder(folder, open[0].entries)) return error;
  while (!open.empty()) {
    Open& current = open.back();
    if (current.next == current.entries.size()) {
      open.pop_back();
      continue;
    }
    const common::file::FolderEntry& entry = current.entries[current.next++];
    const std::wstring path = common::path::Join(current.path, entry.name);
    if (entry.is_folder()) {
      if ((entry.attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) continue;
      Open sub;
      sub.path = path;
      if (common::file::ListFolder(path, sub.entries) == ERROR_SUCCESS) {
        open.push_back(std::move(sub));
      }
      continue;
    }
    if (common::path::Extension(entry.name) != extension) continue;
    if (!on_file(path)) break;
  }
  return ERROR_SUCCESS;
}

std::wstring Wide(std::string_view utf8) { return common::text::WideFromUtf8(utf8); }

std::string Utf8(std::wstring_view wide) { return common::text::Utf8FromWide(wide); }

}  // namespace game
