#include "files/path.h"

namespace common::path {
namespace {

bool IsSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

bool IsDriveLetter(wchar_t c) { return (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z'); }

// Length of the prefix no cut removes: "\\?\" or "\\.\" before a drive, "C:\" or "C:",
// "\\server\share\" and leading separators.
std::size_t RootLength(std::wstring_view path) {
  std::size_t n = 0;
  if (path.size() >= 4 && IsSeparator(path[0]) && IsSeparator(path[1]) &&
      (path[2] == L'?' || path[2] == L'.') && IsSeparator(path[3])) {
    n = 4;
  } else if (path.size() >= 2 && IsSeparator(path[0]) && IsSeparator(path[1])) {
    // A UNC name: the server and the share belong to the root.
    n = 2;
    for (int element = 0; element < 2; ++element) {
      while (n < path.size() && !IsSeparator(path[n])) ++n;
      if (n < path.size()) ++n;
    }
    return n;
  }
  if (path.size() >= n + 2 && IsDriveLetter(path[n]) && path[n + 1] == L':') {
    n += 2;
    if (n < path.size() && IsSeparator(path[n])) ++n;
    return n;
  }
  if (n != 0) return n;
  while (n < path.size() && IsSeparator(path[n])) ++n;
  return n;
}

// The path without trailing separators beyond its root.
std::wstring_view Trimmed(std::wstring_view path) {
  const std::size_t root = RootLength(path);
  std::size_t end = path.size();
  while (end > root && IsSeparator(path[end - 1])) --end;
  return path.substr(0, end);
}

// Where the last element starts in a trimmed path.
std::size_t LastElementStart(std::wstring_view trimmed) {
  const std::size_t root = RootLength(trimmed);
  std::size_t start = trimmed.size();
  while (start > root && !IsSeparator(trimmed[start - 1])) --start;
  return start;
}

// Where the extension's dot is in a file name, or npos.
std::size_t ExtensionDot(std::wstring_view name) {
  const std::size_t dot = name.rfind(L'.');
  if (dot == std::wstring_view::npos || dot == 0 || name == L"..") return std::wstring_view::npos;
  return dot;
}

}  // namespace

std::wstring Join(std::wstring_view dir, std::wstring_view name) {
  if (dir.empty()) return std::wstring(name);
  std::wstring joined(dir);
  if (name.empty()) return joined;
  std::size_t skip = 0;
  while (skip < name.size() && IsSeparator(name[skip])) ++skip;
  if (!IsSeparator(dir.back())) joined += L'\\';
  joined += name.substr(skip);
  return joined;
}

std::wstring Parent(std::wstring_view path) {
  const std::wstring_view trimmed = Trimmed(path);
  const std::size_t root = RootLength(trimmed);
  std::size_t cut = LastElementStart(trimmed);
  if (cut <= root) return std::wstring(trimmed.substr(0, root));
  while (cut > root && IsSeparator(trimmed[cut - 1])) --cut;
  return std::wstring(trimmed.substr(0, cut));
}

std::wstring FileName(std::wstring_view path) {
  const std::wstring_view trimmed = Trimmed(path);
  return std::wstring(trimmed.substr(LastElementStart(trimmed)));
}

std::wstring Extension(std::wstring_view path) {
  const std::wstring name = FileName(path);
  const std::size_t dot = ExtensionDot(name);
  return dot == std::wstring::npos ? std::wstring() : name.substr(dot);
}

std::wstring Stem(std::wstring_view path) {
  const std::wstring name = FileName(path);
  return name.substr(0, ExtensionDot(name));
}

}  // namespace common::path
