#include "executable_dir.h"

#include <array>

#include "text/text_conversion.h"
#include "win/shell.h"
#include "win/windows.h"

std::filesystem::path ExecutableDir() {
  std::array<wchar_t, MAX_PATH> path{};
  const DWORD length = GetModuleFileNameW(nullptr, path.data(), MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return {};
  PathRemoveFileSpecW(path.data());
  // Through UTF-8: a narrow conversion in the process's locale fails on a folder like "Orvané".
  return common::text::PathFromWide(path.data());
}
