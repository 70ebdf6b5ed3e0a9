#include "install_log_path.h"

#include <cwchar>

namespace caldrix {

std::wstring SafeLogTag(std::wstring_view tag) {
  std::wstring safe;
  for (const wchar_t c : tag) {
    const bool refused = c < 0x20 || std::wcschr(L"<>:\"/\\|?*", c) != nullptr;
    safe += refused ? L'_' : c;
  }
  for (std::size_t dots = safe.find(L".."); dots != std::wstring::npos; dots = safe.find(L"..")) {
    safe[dots] = L'_';
  }
  return safe;
}

std::wstring InstallLogPath(std::wstring_view local_app_data, std::wstring_view tag,
                            const std::tm& local_time) {
  wchar_t stamp[32];
  if (std::wcsftime(stamp, sizeof stamp / sizeof stamp[0], L"%y%m%d-%H%M%S", &local_time) == 0) {
    stamp[0] = L'\0';
  }
  std::wstring path(local_app_data);
  if (path.empty() || (path.back() != L'\\' && path.back() != L'/')) path += L'\\';
  return path + L"Temp\\TamrelVPN-" + SafeLogTag(tag) + L"-" + stamp + L".txt";
}

std::wstring ParentFolder(std::wstring_view path) {
  const std::size_t last = path.find_last_of(L"\\/");
  return last == std::wstring_view::npos ? std::wstring() : std::wstring(path.substr(0, last));
}

}  // namespace caldrix
