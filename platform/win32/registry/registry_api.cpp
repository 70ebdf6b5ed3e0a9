// RegOpenKeyEx, RegEnumKeyEx, RegQueryValueEx and RegCloseKey over the registry document.
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "kernel/ansi_code_page.h"
#include "kernel/utf8.h"
#include "registry_store.h"
#include "win/registry.h"

// Each opened handle is a heap object holding the path after InView. A handle opened in the 32-bit
// view therefore holds the WOW6432Node path, and later calls on it stay in that view.
struct HKEY__ {
  std::string path;  // full, normalised: "HKLM\..." or "HKCU\..."
};

namespace {

namespace reg = winsim::registry;

// PathOf and RegCloseKey check a handle against this set. A closed or unknown handle then gives
// ERROR_INVALID_HANDLE and is never dereferenced.
struct OpenKeys {
  std::mutex mutex;
  std::set<HKEY> keys;
};
OpenKeys& Open() {
  static OpenKeys* open = new OpenKeys;  // handles may be closed from static destructors
  return *open;
}

// The full path a handle names: the predefined roots, or one this process opened.
bool PathOf(HKEY key, std::string& path) {
  // Only these two predefined roots have fixed paths; any other predefined handle is not in the
  // set and fails.
  if (key == HKEY_LOCAL_MACHINE) {
    path = "HKLM";
    return true;
  }
  if (key == HKEY_CURRENT_USER) {
    path = "HKCU";
    return true;
  }
  OpenKeys& open = Open();
  std::lock_guard<std::mutex> lock(open.mutex);
  if (open.keys.count(key) == 0) return false;
  // Read under the lock, so RegCloseKey cannot delete the key between the check and the read.
  path = key->path;
  return true;
}

// Folds only ASCII A to Z; every other byte must match exactly.
bool EqualsIgnoringCase(const std::string& a, const char* b) {
  if (a.size() != std::strlen(b)) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char c = a[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    char d = b[i];
    if (d >= 'A' && d <= 'Z') d = static_cast<char>(d - 'A' + 'a');
    if (c != d) return false;
  }
  return true;
}

// 64-bit Windows shows 32-bit programs HKLM\SOFTWARE\WOW6432Node as HKLM\SOFTWARE; HKCU\Software
// is shared by both views.
std::string InView(const std::string& path, REGSAM sam) {
  // Example with KEY_WOW64_32KEY: for "HKLM\SOFTWARE\App", end is 13, second is "SOFTWARE" and
  // third is "App", so the result is "HKLM\SOFTWARE\WOW6432Node\App". A path already under
  // WOW6432Node is returned unchanged, so applying this twice changes nothing.
  if ((sam & KEY_WOW64_32KEY) == 0 || path.rfind("HKLM\\", 0) != 0) return path;
  const std::size_t end = path.find('\\', 5);
  // With no later backslash, a length of npos takes the rest of the path.
  const std::string second = path.substr(5, end == std::string::npos ? end : end - 5);
  if (!EqualsIgnoringCase(second, "software")) return path;
  if (end != std::string::npos) {
    const std::size_t next = path.find('\\', end + 1);
    const std::string third =
        path.substr(end + 1, next == std::string::npos ? next : next - end - 1);
    if (EqualsIgnoringCase(third, "wow6432node")) return path;
  }
  return path.substr(0, 5) + second + "\\WOW6432Node" +
         (end == std::string::npos ? "" : path.substr(end));
}

LSTATUS OpenKey(HKEY parent, const std::string& sub, REGSAM sam, PHKEY result) {
  if (result == nullptr) return ERROR_INVALID_PARAMETER;
  std::string base;
  if (!PathOf(parent, base)) return ERROR_INVALID_HANDLE;
  const auto joined = reg::Join(base, sub);
  if (!joined) return ERROR_FILE_NOT_FOUND;
  const std::string path = InView(*joined, sam);
  // Existence is checked on the path in the requested view, and a handle is allocated only after
  // that check passes.
  if (!reg::KeyExists(path)) return ERROR_FILE_NOT_FOUND;
  HKEY key = new HKEY__{path};
  OpenKeys& open = Open();
  std::lock_guard<std::mutex> lock(open.mutex);
  open.keys.insert(key);
  *result = key;
  return ERROR_SUCCESS;
}

// Copies a name with its null into a buffer of *count characters; *count becomes the length.
template <typename Char>
LSTATUS GiveName(const std::basic_string<Char>& name, Char* buffer, LPDWORD count) {
  if (buffer == nullptr || count == nullptr) return ERROR_INVALID_PARAMETER;
  // The buffer must hold the name and its null. For "Run", *count must be at least 4, and on
  // success it becomes 3. On ERROR_MORE_DATA *count is left unchanged.
  if (name.size() + 1 > *count) return ERROR_MORE_DATA;
  std::memcpy(buffer, name.c_str(), (name.size() + 1) * sizeof(Char));
  *count = static_cast<DWORD>(name.size());
  return ERROR_SUCCESS;
}

template <typename Char>
LSTATUS EnumKey(HKEY key, DWORD index, Char* name, LPDWORD count,
                std::basic_string<Char> (*convert)(const std::string&)) {
  std::string path;
  if (!PathOf(key, path)) return ERROR_INVALID_HANDLE;
  // Names are read again on every call, so a change between calls can shift the indices.
  const std::vector<std::string> names = reg::SubkeyNames(path);
  // An index past the end gives ERROR_NO_MORE_ITEMS, which ends a caller's enumeration loop.
  if (index >= names.size()) return ERROR_NO_MORE_ITEMS;
  return GiveName(convert(names[index]), name, count);
}

// The bytes a value reads as: strings in the caller's character width, with their null only
// when it was stored.
template <typename Char>
LSTATUS QueryValue(HKEY key, const std::string& name, LPDWORD type, LPBYTE data, LPDWORD size,
                   std::basic_string<Char> (*convert)(const std::string&)) {
  // A buffer without a size is refused; with neither, only the type is reported.
  if (data != nullptr && size == nullptr) return ERROR_INVALID_PARAMETER;
  std::string path;
  if (!PathOf(key, path)) return ERROR_INVALID_HANDLE;
  const auto value = reg::FindValue(path, name);
  if (!value) return ERROR_FILE_NOT_FOUND;
  std::vector<BYTE> bytes;
  if (value->type == REG_DWORD) {
    bytes.resize(sizeof(DWORD));
    std::memcpy(bytes.data(), &value->number, sizeof(DWORD));
  } else {
    std::basic_string<Char> text = convert(value->text);
    // Example: "ab" stored with its null gives three characters, so 3·sizeof(Char) bytes.
    if (value->terminated) text.push_back(Char{0});
    bytes.resize(text.size() * sizeof(Char));
    if (!bytes.empty()) std::memcpy(bytes.data(), text.data(), bytes.size());
  }
  if (type != nullptr) *type = value->type;
  // Without a size, only the type is reported.
  if (size == nullptr) return ERROR_SUCCESS;
  const DWORD needed = static_cast<DWORD>(bytes.size());
  // With no buffer, the call only reports the size it needs and succeeds. If the buffer is too
  // small, nothing is copied, and the needed size comes back with ERROR_MORE_DATA.
  if (data != nullptr && *size < needed) {
    *size = needed;
    return ERROR_MORE_DATA;
  }
  if (data != nullptr && needed != 0) std::memcpy(data, bytes.data(), needed);
  *size = needed;
  return ERROR_SUCCESS;
}

// The A functions convert between the ANSI code page and the UTF-8 store; the W functions convert
// through wide text.
std::string Narrow(const std::string& text) { return winsim::text::AnsiFromUtf8(text); }
std::wstring Wide(const std::string& text) { return winsim::text::WideFromUtf8(text); }
// A null name becomes an empty string.
std::string FromWide(LPCWSTR text) {
  return text == nullptr ? std::string() : winsim::text::Utf8FromWide(text);
}
std::string FromNarrow(LPCSTR text) {
  return text == nullptr ? std::string() : winsim::text::Utf8FromAnsi(text);
}

}  // namespace

namespace winsim::registry {
// Counts handles opened and not yet closed; the two roots are never in the set.
std::size_t OpenKeyCount() {
  OpenKeys& open = Open();
  std::lock_guard<std::mutex> lock(open.mutex);
  return open.keys.size();
}
}  // namespace winsim::registry

WINSIM_API LSTATUS WINAPI RegOpenKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD, REGSAM samDesired,
                                        PHKEY phkResult) {
  return OpenKey(hKey, FromWide(lpSubKey), samDesired, phkResult);
}

WINSIM_API LSTATUS WINAPI RegOpenKeyExA(HKEY hKey, LPCSTR lpSubKey, DWORD, REGSAM samDesired,
                                        PHKEY phkResult) {
  return OpenKey(hKey, FromNarrow(lpSubKey), samDesired, phkResult);
}

WINSIM_API LSTATUS WINAPI RegEnumKeyExW(HKEY hKey, DWORD dwIndex, LPWSTR lpName, LPDWORD lpcchName,
                                        LPDWORD, LPWSTR, LPDWORD, FILETIME* lpftLastWriteTime) {
  // The last-write time is always reported as zero; the class arguments are ignored.
  if (lpftLastWriteTime != nullptr) *lpftLastWriteTime = FILETIME{0, 0};
  return EnumKey<wchar_t>(hKey, dwIndex, lpName, lpcchName, Wide);
}

WINSIM_API LSTATUS WINAPI RegEnumKeyExA(HKEY hKey, DWORD dwIndex, LPSTR lpName, LPDWORD lpcchName,
                                        LPDWORD, LPSTR, LPDWORD, FILETIME* lpftLastWriteTime) {
  if (lpftLastWriteTime != nullptr) *lpftLastWriteTime = FILETIME{0, 0};
  return EnumKey<char>(hKey, dwIndex, lpName, lpcchName, Narrow);
}

WINSIM_API LSTATUS WINAPI RegQueryValueExW(HKEY hKey, LPCWSTR lpValueName, LPDWORD, LPDWORD lpType,
                                           LPBYTE lpData, LPDWORD lpcbData) {
  return QueryValue<wchar_t>(hKey, FromWide(lpValueName), lpType, lpData, lpcbData, Wide);
}

WINSIM_API LSTATUS WINAPI RegQueryValueExA(HKEY hKey, LPCSTR lpValueName, LPDWORD, LPDWORD lpType,
                                           LPBYTE lpData, LPDWORD lpcbData) {
  return QueryValue<char>(hKey, FromNarrow(lpValueName), lpType, lpData, lpcbData, Narrow);
}

WINSIM_API LSTATUS WINAPI RegCloseKey(HKEY hKey) {
  // Closing a root succeeds and does nothing.
  if (hKey == HKEY_LOCAL_MACHINE || hKey == HKEY_CURRENT_USER) return ERROR_SUCCESS;
  OpenKeys& open = Open();
  std::lock_guard<std::mutex> lock(open.mutex);
  // Erasing first makes a second close give ERROR_INVALID_HANDLE. The delete happens under the
  // lock, so PathOf never reads a deleted key.
  if (open.keys.erase(hKey) == 0) return ERROR_INVALID_HANDLE;
  delete hKey;
  return ERROR_SUCCESS;
}
