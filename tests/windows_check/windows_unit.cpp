// Builds for Windows through the umbrella header: the check's known-good unit.
#include <string>

#include "win/windows.h"

std::wstring ModuleFolderForCheck() {
  wchar_t module[MAX_PATH] = {};
  const DWORD length = GetModuleFileNameW(nullptr, module, MAX_PATH);
  return std::wstring(module, length);
}
