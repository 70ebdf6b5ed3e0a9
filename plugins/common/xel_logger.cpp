#include "plugin_common/xel_logger.h"

#include "win/windows.h"

#include <cstdarg>
#include <cstdio>
#include <cwchar>
#include <vector>

namespace {

constexpr std::size_t kLineUnits = 1024;
constexpr std::size_t kMaxFormatUnits = 1 << 20;

}  // namespace

void XelLogger::Log(int level, const char* format, ...) {
  if (level < level_.load(std::memory_order_relaxed)) return;
  char buffer[kLineUnits] = {};
  va_list args;
  va_start(args, format);
  std::vsnprintf(buffer, kLineUnits - 1, format, args);
  va_end(args);
  OutputDebugStringA(buffer);
}

void XelLogger::LogW(int level, const wchar_t* format, ...) {
  if (level < level_.load(std::memory_order_relaxed)) return;
  // vswprintf gives no defined cut on overflow, so format whole and keep the first units.
  std::vector<wchar_t> whole(kLineUnits * 2);
  for (;;) {
    va_list args;
    va_start(args, format);
    const int written = std::vswprintf(whole.data(), whole.size(), format, args);
    va_end(args);
    if (written >= 0 || whole.size() >= kMaxFormatUnits) break;
    whole.assign(whole.size() * 2, L'\0');
  }
  wchar_t buffer[kLineUnits] = {};
  std::wcsncpy(buffer, whole.data(), kLineUnits - 1);
  OutputDebugStringW(buffer);
}

std::string XelLogPrefix(const std::string& tag) {
  return "[" + tag + "][D][PID:" + std::to_string(GetCurrentProcessId()) +
         "][TID:" + std::to_string(GetCurrentThreadId()) + "]";
}

std::wstring XelLogPrefixW(const std::wstring& tag) {
  return L"[" + tag + L"][D][PID:" + std::to_wstring(GetCurrentProcessId()) + L"][TID:" +
         std::to_wstring(GetCurrentThreadId()) + L"]";
}

XelLogScope::XelLogScope(std::string tag, std::string function)
    : tag_(std::move(tag)), function_(std::move(function)) {
  XelLogger::Instance()->Log(0, "%s %s START\n", XelLogPrefix(tag_).c_str(), function_.c_str());
}

XelLogScope::XelLogScope(std::wstring tag, std::wstring function)
    : tag_w_(std::move(tag)), function_w_(std::move(function)) {
  XelLogger::Instance()->LogW(0, L"%ls %ls START\n", XelLogPrefixW(tag_w_).c_str(),
                              function_w_.c_str());
}

XelLogScope::~XelLogScope() {
  if (!function_.empty()) {
    XelLogger::Instance()->Log(0, "%s %s END\n", XelLogPrefix(tag_).c_str(), function_.c_str());
  } else {
    XelLogger::Instance()->LogW(0, L"%ls %ls END\n", XelLogPrefixW(tag_w_).c_str(),
                                function_w_.c_str());
  }
}
