// GetPrivateProfileStringW: initialization files read with Windows' rules.
#include <sys/stat.h>

#include <algorithm>
#include <cwctype>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "native_path.h"
#include "utf8.h"
#include "win/windows.h"

namespace {

struct Entry {
  std::wstring key;
  std::wstring value;
};

struct Section {
  std::wstring name;
  std::vector<Entry> entries;
};

bool Blank(wchar_t c) { return c == L' ' || c == L'\t' || c == L'\r' || c == L'\v' || c == L'\f'; }

std::wstring Trimmed(const std::wstring& text) {
  std::size_t begin = 0, end = text.size();
  while (begin < end && Blank(text[begin])) ++begin;
  while (end > begin && Blank(text[end - 1])) --end;
  return text.substr(begin, end - begin);
}

bool SameName(const std::wstring& a, const std::wstring& b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](wchar_t x, wchar_t y) {
           return std::towlower(static_cast<wint_t>(x)) == std::towlower(static_cast<wint_t>(y));
         });
}

// The file's text, or nothing when it is missing or no regular file.
std::optional<std::wstring> ReadText(const wchar_t* file) {
  DWORD error = 0;
  const std::optional<std::string> found = winsim::files::ExistingHostPath(file, &error);
  if (!found) return std::nullopt;
  const std::string& path = *found;
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
      static_cast<unsigned char>(bytes[1]) == 0xFE) {
    std::wstring text;
    for (std::size_t i = 2; i + 1 < bytes.size(); i += 2) {
      const auto unit = static_cast<char32_t>(static_cast<unsigned char>(bytes[i]) |
                                              (static_cast<unsigned char>(bytes[i + 1]) << 8));
      if (unit >= 0xDC00 && unit <= 0xDFFF && !text.empty()) {
        const auto high = static_cast<char32_t>(text.back());
        if (high >= 0xD800 && high <= 0xDBFF) {
          text.back() = static_cast<wchar_t>(0x10000 + ((high - 0xD800) << 10) + (unit - 0xDC00));
          continue;
        }
      }
      text += static_cast<wchar_t>(unit);
    }
    return text;
  }
  std::string_view view(bytes);
  if (view.substr(0, 3) == "\xEF\xBB\xBF") view.remove_prefix(3);
  return winsim::text::WideFromUtf8(view);
}

std::vector<Section> Parse(const std::wstring& text) {
  std::vector<Section> sections;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find(L'\n', start);
    if (end == std::wstring::npos) end = text.size();
    const std::wstring line = Trimmed(text.substr(start, end - start));
    start = end + 1;
    if (line.empty() || line[0] == L';') continue;
    if (line[0] == L'[') {
      const std::size_t close = line.find(L']');
      sections.push_back(
          {Trimmed(line.substr(1, close == std::wstring::npos ? std::wstring::npos : close - 1)),
           {}});
      continue;
    }
    if (sections.empty()) continue;
    const std::size_t eq = line.find(L'=');
    if (eq == std::wstring::npos) {
      sections.back().entries.push_back({line, L""});
    } else {
      sections.back().entries.push_back(
          {Trimmed(line.substr(0, eq)), Trimmed(line.substr(eq + 1))});
    }
  }
  return sections;
}

std::wstring Unquoted(const std::wstring& value) {
  if (value.size() >= 2 && (value.front() == L'"' || value.front() == L'\'') &&
      value.back() == value.front()) {
    return value.substr(1, value.size() - 2);
  }
  return value;
}

DWORD CopyValue(const std::wstring& value, LPWSTR out, DWORD size) {
  if (out == nullptr || size == 0) return 0;
  const std::size_t n = std::min<std::size_t>(value.size(), size - 1);
  std::copy_n(value.begin(), n, out);
  out[n] = L'\0';
  return static_cast<DWORD>(n);
}

// Names each followed by a null, and a second null at the end; cut lists end in two nulls too.
DWORD CopyList(const std::vector<std::wstring>& names, LPWSTR out, DWORD size) {
  if (out == nullptr || size == 0) return 0;
  std::wstring all;
  for (const std::wstring& n : names) {
    all += n;
    all += L'\0';
  }
  if (all.size() + 1 <= size) {
    std::copy(all.begin(), all.end(), out);
    out[all.size()] = L'\0';
    return static_cast<DWORD>(all.size());
  }
  if (size < 2) {
    out[0] = L'\0';
    return 0;
  }
  std::copy_n(all.begin(), size - 2, out);
  out[size - 2] = L'\0';
  out[size - 1] = L'\0';
  return size - 2;
}

}  // namespace

DWORD WINAPI GetPrivateProfileStringW(LPCWSTR lpAppName, LPCWSTR lpKeyName, LPCWSTR lpDefault,
                                      LPWSTR lpReturnedString, DWORD nSize, LPCWSTR lpFileName) {
  // Windows drops the default's trailing blanks.
  std::wstring fallback = lpDefault != nullptr ? lpDefault : L"";
  while (!fallback.empty() && Blank(fallback.back())) fallback.pop_back();

  const std::optional<std::wstring> text = ReadText(lpFileName);
  if (!text) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    if (lpAppName == nullptr || lpKeyName == nullptr) return CopyList({}, lpReturnedString, nSize);
    return CopyValue(fallback, lpReturnedString, nSize);
  }
  const std::vector<Section> sections = Parse(*text);
  SetLastError(ERROR_SUCCESS);
  if (lpAppName == nullptr) {
    std::vector<std::wstring> names;
    for (const Section& s : sections) names.push_back(s.name);
    return CopyList(names, lpReturnedString, nSize);
  }
  const auto section = std::find_if(sections.begin(), sections.end(),
                                    [&](const Section& s) { return SameName(s.name, lpAppName); });
  if (lpKeyName == nullptr) {
    std::vector<std::wstring> names;
    if (section != sections.end()) {
      for (const Entry& e : section->entries) names.push_back(e.key);
    }
    return CopyList(names, lpReturnedString, nSize);
  }
  if (section != sections.end()) {
    for (const Entry& e : section->entries) {
      if (SameName(e.key, lpKeyName)) return CopyValue(Unquoted(e.value), lpReturnedString, nSize);
    }
  }
  SetLastError(ERROR_FILE_NOT_FOUND);
  return CopyValue(fallback, lpReturnedString, nSize);
}
