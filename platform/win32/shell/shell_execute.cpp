// ShellExecuteA/W: checks the file as the shell would before starting it, and records the start
// instead of running anything.
#include <sys/stat.h>

#include <cerrno>
#include <string>

#include "kernel/ansi_code_page.h"
#include "kernel/native_path.h"
#include "kernel/utf8.h"
#include "win/shellapi.h"
#include "winsim/locked_document.h"
#include "winsim/machine.h"
#include "winsim/shell_log.h"

namespace {

constexpr char kDocument[] = "shell_execute";
constexpr INT_PTR kStarted = 42;  // any value above 32 means success

HINSTANCE Result(INT_PTR value) { return reinterpret_cast<HINSTANCE>(value); }

HINSTANCE Refuse(DWORD error) {
  SetLastError(error);
  return Result(static_cast<INT_PTR>(error));
}

bool IsAbsolute(const std::string& native) { return !native.empty() && native.front() == '/'; }

HINSTANCE Execute(const std::string& verb, const std::string& file, const std::string& parameters,
                  const std::string& directory, INT show) {
  if (file.empty()) return Refuse(ERROR_FILE_NOT_FOUND);
  const std::wstring wide_file = winsim::text::WideFromUtf8(file);
  std::string native = winsim::files::NativePath(wide_file.c_str());
  const std::wstring wide_folder = winsim::text::WideFromUtf8(directory);
  const std::string native_folder = winsim::files::NativePath(wide_folder.c_str());
  struct stat info {};
  if (!directory.empty() && (::stat(native_folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))) {
    return Refuse(ERROR_PATH_NOT_FOUND);
  }
  // A relative file is looked for in the working folder given.
  if (!IsAbsolute(native) && !directory.empty()) native = native_folder + "/" + native;
  if (::stat(native.c_str(), &info) != 0) {
    return Refuse(winsim::files::ErrorFromErrno(errno, native));
  }
  if (verb != "" && verb != "open" && verb != "runas" && verb != "explore") {
    return Refuse(SE_ERR_NOASSOC);
  }
  winsim::LockedDocument doc(kDocument);
  nlohmann::json& log = doc.data()["executed"];
  if (!log.is_array()) log = nlohmann::json::array();
  log.push_back({{"user", winsim::CurrentUser()},
                 {"verb", verb},
                 {"file", file},
                 {"parameters", parameters},
                 {"directory", directory},
                 {"show", show}});
  doc.Save();
  SetLastError(ERROR_SUCCESS);
  return Result(kStarted);
}

std::string Text(LPCSTR text) {
  return text == nullptr ? std::string() : winsim::text::Utf8FromAnsi(text);
}
std::string Text(LPCWSTR text) {
  return text == nullptr ? std::string() : winsim::text::Utf8FromWide(text);
}

}  // namespace

namespace winsim::shell {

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
