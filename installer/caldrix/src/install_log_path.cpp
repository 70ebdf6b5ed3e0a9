#include "install_log_path.h"

#include <cwchar>
#include <filesystem>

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
  const wchar_t separator = static_cast<wchar_t>(std::filesystem::path::preferred_separator);
  return std::wstring(local_app_data) + separator + L"Temp" + separator + L"TamrelVPN-" +
         SafeLogTag(tag) + L"-" + stamp + L".txt";
}

}  // namespace caldrix
