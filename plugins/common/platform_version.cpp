#include "plugin_common/platform_version.h"

#include "win/windows.h"

namespace plugin_common {
namespace {

bool IsAtLeast(DWORD major, DWORD minor) {
  OSVERSIONINFOEXW wanted = {};
  wanted.dwOSVersionInfoSize = sizeof(wanted);
  wanted.dwMajorVersion = major;
  wanted.dwMinorVersion = minor;
  wanted.wServicePackMajor = 0;
  DWORDLONG condition = 0;
  condition = VerSetConditionMask(condition, VER_MAJORVERSION, VER_GREATER_EQUAL);
  condition = VerSetConditionMask(condition, VER_MINORVERSION, VER_GREATER_EQUAL);
  condition = VerSetConditionMask(condition, VER_SERVICEPACKMAJOR, VER_GREATER_EQUAL);
  return VerifyVersionInfoW(&wanted, VER_MAJORVERSION | VER_MINORVERSION | VER_SERVICEPACKMAJOR,
                            condition) != FALSE;
}

}  // namespace

std::string PlatformVersionText() {
  std::string text = "Windows ";
  if (IsAtLeast(10, 0)) {
    text += "10+";
  } else if (IsAtLeast(6, 2)) {
    text += "8";
  } else if (IsAtLeast(6, 1)) {
    text += "7";
  }
  return text;
}

}  // namespace plugin_common
