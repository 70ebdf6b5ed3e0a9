// XelLogger: formatted lines to the debugger output, written when their level reaches the
// minimum (1 at start; the plugins log at 0). XelLogScope traces a scope's START and END.
#pragma once

#include <atomic>
#include <string>

#include "plugin_common/lazy_singleton.h"

class XelLogger : public LazySingleton<XelLogger> {
 public:
  ~XelLogger() override = default;

  void Log(int level, const char* format, ...);
  void LogW(int level, const wchar_t* format, ...);
  void SetLevel(int level) { level_.store(level, std::memory_order_relaxed); }

 private:
  friend class LazySingleton<XelLogger>;
  XelLogger() = default;

  std::atomic<int> level_{1};
};

// "[tag][D][PID:n][TID:n]", the prefix every line starts with.
std::string XelLogPrefix(const std::string& tag);
std::wstring XelLogPrefixW(const std::wstring& tag);

class XelLogScope {
 public:
  XelLogScope(std::string tag, std::string function);
  XelLogScope(std::wstring tag, std::wstring function);
  ~XelLogScope();
  XelLogScope(const XelLogScope&) = delete;
  XelLogScope& operator=(const XelLogScope&) = delete;

 private:
  std::string tag_;
  std::string function_;
  std::wstring tag_w_;
  std::wstring function_w_;
};
