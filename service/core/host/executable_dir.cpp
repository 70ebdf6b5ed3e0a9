#include "executable_dir.h"

#include <array>

#include "win/shell.h"
#include "win/windows.h"

std::wstring ExecutableDir() {
  std::array<wchar_t, MAX_PATH> path{};
  const DWORD length = GetModuleFileNameW(nullptr, path.data(), MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return {};
  PathRemoveFileSpecW(path.data());
  return path.data();
}
