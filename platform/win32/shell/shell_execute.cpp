// ShellExecuteA/W: checks the file as the shell would before starting it, and records the start
// instead of running anything.
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <string_view>

#include "kernel/utf8.h"
#include "win/shellapi.h"
#include "winsim/locked_document.h"
#include "winsim/machine.h"
#include "winsim/shell_log.h"
#include "winsim/windows_path.h"

namespace {

constexpr char kDocument[] = "shell_execute";
constexpr INT_PTR kStarted = 42;  // any value above 32 means success

HINSTANCE Result(INT_PTR value) { return reinterpret_cast<HINSTANCE>(value); }

// Sets the last error and returns the same code as the instance value.
HINSTANCE Refuse(DWORD error) {
  SetLastError(error);
  return Result(static_cast<INT_PTR>(error));
}

// "steam://run/1", "https://...": handed to the scheme's handler, not looked up as a file.
bool IsUrl(std::wstring_view file) {
  const std::size_t colon = file.find(L':');
  if (colon == std::wstring_view::npos || colon < 2) return false;
  for (std::size_t i = 0; i < colon; ++i) {
    const wchar_t c = file[i];
    const bool ok = (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z') ||
                    (c >= L'0' && c <= L'9') || c == L'+' || c == L'-' || c == L'.';
    if (!ok) return false;
  }
  return true;
}

// Only a parse answer of ERROR_PATH_NOT_FOUND counts as relative. Any other answer, error or not,
// leaves the path as given for Resolve to judge.
bool IsFullyQualified(std::wstring_view path) {
  winsim::paths::WindowsPath parsed;
  return winsim::paths::Parse(path, &parsed) != ERROR_PATH_NOT_FOUND;
}

// 0 when `file` (in `directory` when it is relative) is on the machine; else the shell's answer.
DWORD CheckFile(const std::wstring& file, const std::wstring& directory) {
  namespace paths = winsim::paths;
  // When a working folder is given, it must resolve to an existing host directory whatever the
  // file is. Otherwise the answer is ERROR_PATH_NOT_FOUND, even for a URL.
  if (!directory.empty()) {
    const paths::Resolved folder = paths::Resolve(directory);
    struct stat info {};
    if (folder.error != 0 || !folder.exists || ::stat(folder.host.c_str(), &info) != 0 ||
        !S_ISDIR(info.st_mode))
      return ERROR_PATH_NOT_FOUND;
  }
  // URLs pass without any file lookup.
  if (IsUrl(file)) return 0;
  std::wstring path = file;
  if (!IsFullyQualified(file)) {
    // A relative file is looked for in the working folder given, else in the current one.
    std::error_code ec;
    // If current_path fails, it yields an empty path and sets ec, and that empty path is what
    // WindowsPathOf receives.
    const std::wstring folder = !directory.empty()
                                    ? directory
                                    : paths::WindowsPathOf(std::filesystem::current_path(ec));
    // For example, "game.exe" with the folder C:\Games\X becomes C:\Games\X\game.exe.
    path = folder + L"\\" + file;
  }
  const paths::Resolved found = paths::Resolve(path);
  if (found.error != 0) return found.error;
  // An error from Resolve is returned before existence is checked. A path that resolves but does
  // not exist is ERROR_FILE_NOT_FOUND.
  return found.exists ? 0 : ERROR_FILE_NOT_FOUND;
}

HINSTANCE Execute(const std::wstring& verb, const std::wstring& file,
                  const std::wstring& parameters, const std::wstring& directory, INT show) {
  using winsim::text::Utf8FromWide;
  // The checks run in order: empty file, then file and folder, then verb. So an unknown verb on a
  // missing file reports the file error.
  if (file.empty()) return Refuse(ERROR_FILE_NOT_FOUND);
  if (const DWORD error = CheckFile(file, directory)) return Refuse(error);
  // An empty verb, from a null or empty operation, is accepted along with the three named verbs.
  // Any other verb is SE_ERR_NOASSOC.
  if (verb != L"" && verb != L"open" && verb != L"runas" && verb != L"explore") {
    return Refuse(SE_ERR_NOASSOC);
  }
  // Only accepted starts are recorded, each as one entry in the executed array holding the calling
  // user and the text exactly as passed.
  winsim::LockedDocument doc(kDocument);
  nlohmann::json& log = doc.data()["executed"];
  if (!log.is_array()) log = nlohmann::json::array();
  log.push_back({{"user", winsim::CurrentUser()},
                 {"verb", Utf8FromWide(verb)},
                 {"file", Utf8FromWide(file)},
                 {"parameters", Utf8FromWide(parameters)},
                 {"directory", Utf8FromWide(directory)},
                 {"show", show}});
  doc.Save();
  // Success sets the last error to ERROR_SUCCESS, so a code from an earlier refusal is not read.
  SetLastError(ERROR_SUCCESS);
  return Result(kStarted);
}

// ANSI text in the ANSI code page, as the A function reads it.
std::wstring Text(LPCSTR text) {
  if (text == nullptr || *text == '\0') return std::wstring();
  // The first call asks for the size. With length -1 that size includes the terminating NUL, which
  // is trimmed after conversion. A failed size query reads as empty.
  const int size = MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);
  if (size <= 0) return std::wstring();
  std::wstring wide(static_cast<std::size_t>(size), L'\0');
  MultiByteToWideChar(CP_ACP, 0, text, -1, wide.data(), size);
  wide.resize(static_cast<std::size_t>(size - 1));
  return wide;
}
// A null wide pointer reads as empty, as in the ANSI form.
std::wstring Text(LPCWSTR text) { return text == nullptr ? std::wstring() : std::wstring(text); }

}  // namespace

namespace winsim::shell {

// Returns the recorded starts in order. A field missing from an entry reads as empty or 0.
std::vector<Execution> ExecutionLog() {
  std::vector<Execution> out;
  LockedDocument doc(kDocument);
  const nlohmann::json& log = doc.data()["executed"];
  if (!log.is_array()) return out;
  for (const nlohmann::json& e : log) {
    out.push_back({e.value("user", ""), e.value("verb", ""), e.value("file", ""),
                   e.value("parameters", ""), e.value("directory", ""), e.value("show", 0)});
  }
  return out;
}

}  // namespace winsim::shell

WINSIM_API HINSTANCE WINAPI ShellExecuteA(HWND, LPCSTR lpOperation, LPCSTR lpFile,
                                          LPCSTR lpParameters, LPCSTR lpDirectory, INT nShowCmd) {
  return Execute(Text(lpOperation), Text(lpFile), Text(lpParameters), Text(lpDirectory), nShowCmd);
}

WINSIM_API HINSTANCE WINAPI ShellExecuteW(HWND, LPCWSTR lpOperation, LPCWSTR lpFile,
                                          LPCWSTR lpParameters, LPCWSTR lpDirectory, INT nShowCmd) {
  return Execute(Text(lpOperation), Text(lpFile), Text(lpParameters), Text(lpDirectory), nShowCmd);
}
