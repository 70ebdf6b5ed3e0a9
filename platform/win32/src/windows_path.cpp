#include "winsim/windows_path.h"

#include <dirent.h>
#include <locale.h>
#include <sys/stat.h>
#include <wctype.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <memory>

#include "kernel/utf8.h"
#include "win/windows.h"
#include "winsim/machine.h"

namespace winsim::paths {
namespace fs = std::filesystem;

namespace {

constexpr std::uint32_t kBadNetPath = 53;             // ERROR_BAD_NETPATH
constexpr std::uint32_t kCantResolveFilename = 1921;  // ERROR_CANT_RESOLVE_FILENAME

bool IsSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

bool IsLetter(wchar_t c) { return (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z'); }

wchar_t AsciiUpper(wchar_t c) { return c >= L'a' && c <= L'z' ? c - L'a' + L'A' : c; }

// A locale with Unicode case tables; null when the host has none (ASCII rules then).
locale_t UnicodeLocale() {
  static const locale_t locale = [] {
    for (const char* name : {"C.UTF-8", "C.utf8", "en_US.UTF-8"}) {
      if (locale_t l = ::newlocale(LC_CTYPE_MASK, name, static_cast<locale_t>(nullptr))) return l;
    }
    return static_cast<locale_t>(nullptr);
  }();
  return locale;
}

// Windows forbids these in a name; control characters too.
bool Forbidden(wchar_t c, bool wildcard_allowed) {
  if (c < 0x20) return true;
  switch (c) {
    case L'<':
    case L'>':
    case L':':
    case L'"':
    case L'|':
    case L'/':
    case L'\\':
      return true;
    case L'*':
    case L'?':
      return !wildcard_allowed;
    default:
      return false;
  }
}

std::uint32_t CheckNames(const std::vector<std::wstring>& parts, bool wildcards_in_last) {
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const bool wildcards = wildcards_in_last && i + 1 == parts.size();
    for (wchar_t c : parts[i]) {
      if (Forbidden(c, wildcards)) return ERROR_INVALID_NAME;
    }
  }
  return 0;
}

// UTF-16 code units of `text`, upper-cased unit by unit as NTFS compares names.
std::u16string UpperUnits(std::wstring_view text) {
  std::u16string units;
  units.reserve(text.size());
  for (wchar_t c : text) {
    const auto code = static_cast<char32_t>(c);
    if (code >= 0x10000 && code <= 0x10FFFF) {
      units.push_back(static_cast<char16_t>(0xD800 + ((code - 0x10000) >> 10)));
      units.push_back(static_cast<char16_t>(0xDC00 + ((code - 0x10000) & 0x3FF)));
    } else {
      units.push_back(static_cast<char16_t>(UpperCase(c)));
    }
  }
  return units;
}

struct DirCloser {
  void operator()(DIR* dir) const { ::closedir(dir); }
};

// The stored name in `folder` that equals `name` under Windows' case rules; of several (the host
// is case-sensitive) the first in NTFS order, then byte order, so the choice is stable.
std::optional<std::string> FindStoredName(const fs::path& folder, std::wstring_view name) {
  std::unique_ptr<DIR, DirCloser> dir(::opendir(folder.c_str()));
  if (!dir) return std::nullopt;
  std::optional<std::string> best;
  while (const dirent* entry = ::readdir(dir.get())) {
    const std::string stored = entry->d_name;
    if (stored == "." || stored == "..") continue;
    if (!SameName(WideName(stored), name)) continue;
    if (!best || stored < *best) best = stored;
  }
  return best;
}

std::uint32_t ErrorOfStep(int error) {
  switch (error) {
    case ELOOP:
      return kCantResolveFilename;
    case EACCES:
    case EPERM:
      return ERROR_ACCESS_DENIED;
    default:
      return ERROR_PATH_NOT_FOUND;
  }
}

// `path` split at its separators into `parts`; "." and ".." applied, trailing dots and blanks of a
// name dropped, as Win32 normalises a path before the file system sees it.
void Normalise(std::wstring_view rest, std::vector<std::wstring>* parts) {
  std::size_t i = 0;
  while (i <= rest.size()) {
    std::size_t end = i;
    while (end < rest.size() && !IsSeparator(rest[end])) ++end;
    std::wstring name(rest.substr(i, end - i));
    i = end + 1;
    if (name.empty() || name == L".") continue;
    if (name == L"..") {
      if (!parts->empty()) parts->pop_back();
      continue;
    }
    while (!name.empty() && (name.back() == L'.' || name.back() == L' ')) name.pop_back();
    if (!name.empty()) parts->push_back(std::move(name));
  }
}

// A verbatim path's names: only '\' separates, nothing is dropped or applied.
std::uint32_t SplitVerbatim(std::wstring_view rest, std::vector<std::wstring>* parts) {
  std::size_t i = 0;
  while (i < rest.size()) {
    std::size_t end = rest.find(L'\\', i);
    if (end == std::wstring_view::npos) end = rest.size();
    std::wstring name(rest.substr(i, end - i));
    const bool last = end >= rest.size() - 1;
    if (name.empty() && !last) return ERROR_INVALID_NAME;
    if (name == L"." || name == L"..") return ERROR_INVALID_NAME;
    if (!name.empty()) parts->push_back(std::move(name));
    i = end + 1;
  }
  return 0;
}

}  // namespace

std::wstring WindowsPath::Text() const {
  std::wstring text{drive, L':', L'\\'};
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i != 0) text += L'\\';
    text += parts[i];
  }
  return text;
}

std::uint32_t Parse(std::wstring_view text, WindowsPath* out, bool wildcards_in_last) {
  *out = WindowsPath{};
  const bool verbatim = text.substr(0, 4) == L"\\\\?\\";
  if (verbatim) {
    text.remove_prefix(4);
  } else if (text.size() >= 2 && IsSeparator(text[0]) && IsSeparator(text[1])) {
    // \\.\X:\ names a drive through the device namespace; anything else is a share.
    if (text.size() >= 4 && text[2] == L'.' && IsSeparator(text[3])) {
      text.remove_prefix(4);
    } else {
      return kBadNetPath;
    }
  }
  if (text.size() < 3 || !IsLetter(text[0]) || text[1] != L':') return ERROR_PATH_NOT_FOUND;
  if (verbatim ? text[2] != L'\\' : !IsSeparator(text[2])) return ERROR_PATH_NOT_FOUND;
  out->drive = AsciiUpper(text[0]);
  if (verbatim) {
    if (const std::uint32_t error = SplitVerbatim(text.substr(3), &out->parts)) return error;
  } else {
    Normalise(text.substr(3), &out->parts);
  }
  return CheckNames(out->parts, wildcards_in_last);
}

std::optional<fs::path> DriveFolder(wchar_t letter) {
  letter = AsciiUpper(letter);
  if (letter == kHostDrive) return fs::path("/");
  if (letter < L'A' || letter > L'Z') return std::nullopt;
  std::error_code ec;
  fs::path folder = fs::absolute(MachineRoot() / std::string(1, static_cast<char>(letter)), ec);
  if (ec) return std::nullopt;
  struct stat info {};
  if (::stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return std::nullopt;
  return folder;
}

Resolved Resolve(std::wstring_view text) {
  WindowsPath path;
  if (const std::uint32_t error = Parse(text, &path)) {
    Resolved result;
    result.error = error;
    return result;
  }
  return Resolve(path);
}

Resolved Resolve(const WindowsPath& path) {
  Resolved result;
  result.path.drive = path.drive;
  const std::optional<fs::path> drive = DriveFolder(path.drive);
  if (!drive) {
    result.error = ERROR_PATH_NOT_FOUND;
    return result;
  }
  result.host = *drive;
  result.exists = true;
  for (std::size_t i = 0; i < path.parts.size(); ++i) {
    const std::wstring& name = path.parts[i];
    const bool last = i + 1 == path.parts.size();
    fs::path candidate = result.host / HostName(name);
    std::wstring stored_name = name;
    struct stat info {};
    if (::lstat(candidate.c_str(), &info) != 0) {
      const int error = errno;
      std::optional<std::string> stored;
      if (error == ENOENT) stored = FindStoredName(result.host, name);
      if (!stored) {
        result.exists = false;
        if (error == ENOENT) {
          if (!last) result.error = ERROR_PATH_NOT_FOUND;
        } else if (error == ENAMETOOLONG) {
          result.error = 206;  // ERROR_FILENAME_EXCED_RANGE
        } else {
          result.error = ErrorOfStep(error);
        }
        result.host = std::move(candidate);
        result.path.parts.push_back(name);
        return result;
      }
      candidate = result.host / *stored;
      stored_name = WideName(*stored);
    }
    if (!last) {
      // A folder on the way: links are followed, and a file there breaks the path.
      if (::stat(candidate.c_str(), &info) != 0) {
        result.error = errno == ELOOP ? kCantResolveFilename : ERROR_PATH_NOT_FOUND;
        result.exists = false;
        return result;
      }
      if (!S_ISDIR(info.st_mode)) {
        result.error = ERROR_PATH_NOT_FOUND;
        result.exists = false;
        return result;
      }
    }
    result.host = std::move(candidate);
    result.path.parts.push_back(std::move(stored_name));
  }
  return result;
}

std::wstring WindowsPathOf(const fs::path& host) {
  std::error_code ec;
  fs::path path = fs::absolute(host, ec).lexically_normal();
  if (ec) path = host.lexically_normal();
  // Below a drive folder: the root as given and as the host names it for real.
  std::vector<fs::path> roots{fs::absolute(MachineRoot(), ec).lexically_normal()};
  if (fs::path real = fs::weakly_canonical(MachineRoot(), ec); !ec) roots.push_back(real);
  for (const fs::path& root : roots) {
    const fs::path below = path.lexically_relative(root);
    if (below.empty() || *below.begin() == ".." || *below.begin() == ".") continue;
    const std::string first = below.begin()->string();
    if (first.size() != 1 || first[0] < 'A' || first[0] > 'Y') continue;
    WindowsPath result;
    result.drive = static_cast<wchar_t>(first[0]);
    for (auto it = std::next(below.begin()); it != below.end(); ++it) {
      if (!it->empty()) result.parts.push_back(WideName(*it));
    }
    return result.Text();
  }
  WindowsPath result;
  result.drive = kHostDrive;
  for (const fs::path& part : path.relative_path()) {
    if (!part.empty()) result.parts.push_back(WideName(part));
  }
  return result.Text();
}

std::wstring ExecutableWindowsPath() {
  std::error_code ec;
  const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return std::wstring();
  if (const char* image = std::getenv(kImagePathVariable); image != nullptr && *image != '\0') {
    const Resolved named = Resolve(text::WideFromUtf8(image));
    // Inherited by a program this one started some other way, it would name the wrong file.
    if (named.error == 0 && named.exists && fs::equivalent(named.host, exe, ec))
      return named.path.Text();
  }
  return WindowsPathOf(exe);
}

fs::path HostName(std::wstring_view name) { return fs::path(text::Utf8FromWide(name)); }

std::wstring WideName(const fs::path& host_name) { return text::WideFromUtf8(host_name.native()); }

wchar_t UpperCase(wchar_t c) {
  if (c < 0x80) return AsciiUpper(c);
  if (static_cast<char32_t>(c) > 0xFFFF) return c;  // NTFS's table covers one UTF-16 unit
  const locale_t locale = UnicodeLocale();
  if (locale == nullptr) return c;
  const auto upper = static_cast<wchar_t>(::towupper_l(static_cast<wint_t>(c), locale));
  return static_cast<char32_t>(upper) > 0xFFFF ? c : upper;
}

std::wstring UpperCase(std::wstring_view text) {
  std::wstring out(text);
  for (wchar_t& c : out) c = UpperCase(c);
  return out;
}

std::wstring LowerCase(std::wstring_view text) {
  std::wstring out(text);
  const locale_t locale = UnicodeLocale();
  for (wchar_t& c : out) {
    if (c < 0x80) {
      if (c >= L'A' && c <= L'Z') c = c - L'A' + L'a';
    } else if (locale != nullptr && static_cast<char32_t>(c) <= 0xFFFF) {
      const auto lower = static_cast<wchar_t>(::towlower_l(static_cast<wint_t>(c), locale));
      if (static_cast<char32_t>(lower) <= 0xFFFF) c = lower;
    }
  }
  return out;
}

bool SameName(std::wstring_view a, std::wstring_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i] != b[i] && UpperCase(a[i]) != UpperCase(b[i])) return false;
  }
  return true;
}

bool NameBefore(std::wstring_view a, std::wstring_view b) { return UpperUnits(a) < UpperUnits(b); }

bool MatchesPattern(std::wstring_view name, std::wstring_view pattern) {
  if (pattern == L"*" || pattern == L"*.*") return true;
  // Classic backtracking match over one '*' at a time.
  std::size_t n = 0, p = 0, star = std::wstring_view::npos, mark = 0;
  while (n < name.size()) {
    if (p < pattern.size() && (pattern[p] == L'?' || SameName(pattern.substr(p, 1),
                                                                name.substr(n, 1)))) {
      ++n;
      ++p;
    } else if (p < pattern.size() && pattern[p] == L'*') {
      star = p++;
      mark = n;
    } else if (star != std::wstring_view::npos) {
      p = star + 1;
      n = ++mark;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == L'*') ++p;
  return p == pattern.size();
}

std::wstring ApplicationIdText(const WindowsPath& resolved) {
  // Volumes are numbered by drive letter: C: is the third, as on a common installation.
  std::wstring text =
      L"\\device\\harddiskvolume" + std::to_wstring(resolved.drive - L'A' + 1);
  for (const std::wstring& part : resolved.parts) text += L'\\' + part;
  return LowerCase(text);
}

}  // namespace winsim::paths
