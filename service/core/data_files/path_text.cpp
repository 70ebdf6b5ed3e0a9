#include "path_text.h"

namespace common::file {
namespace {

bool IsSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

bool HasDrive(const std::wstring& path) {
  return path.size() >= 2 && path[1] == L':' &&
         ((path[0] >= L'A' && path[0] <= L'Z') || (path[0] >= L'a' && path[0] <= L'z'));
}

// Length of the root, which no cut removes: "C:\", "C:", or the leading separators.
std::size_t RootLength(const std::wstring& path) {
  if (HasDrive(path)) return path.size() > 2 && IsSeparator(path[2]) ? 3 : 2;
  std::size_t n = 0;
  while (n < path.size() && IsSeparator(path[n])) ++n;
  return n;
}

std::wstring Trimmed(const std::wstring& path) {
  const std::size_t root = RootLength(path);
  std::size_t end = path.size();
  while (end > root && IsSeparator(path[end - 1])) --end;
  return path.substr(0, end);
}

}  // namespace

std::vector<std::wstring> FolderChain(const std::wstring& dir) {
  const std::wstring path = Trimmed(dir);
  const std::size_t root = RootLength(path);
  std::vector<std::wstring> chain;
  for (std::size_t i = root; i < path.size(); ++i) {
    const bool end_of_element =
        i + 1 == path.size() || (IsSeparator(path[i + 1]) && !IsSeparator(path[i]));
    if (end_of_element) chain.push_back(path.substr(0, i + 1));
  }
  return chain;
}

bool SamePath(const std::wstring& a, const std::wstring& b) {
  const std::wstring x = Trimmed(a);
  const std::wstring y = Trimmed(b);
  if (x.size() != y.size()) return false;
  for (std::size_t i = 0; i < x.size(); ++i) {
    if (x[i] != y[i] && !(IsSeparator(x[i]) && IsSeparator(y[i]))) return false;
  }
  return true;
}

}  // namespace common::file
