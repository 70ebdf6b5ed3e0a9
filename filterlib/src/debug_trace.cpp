#include "debug_trace.h"

#include <cstdarg>
#include <cstdio>

#include "win/windows.h"

namespace sievra {

void DebugTrace(const char* exportName, const char* format, ...) {
  char buffer[1024];
  const int prefix = std::snprintf(buffer, sizeof(buffer), "my_test:[%s] ", exportName);
  if (prefix >= 1 && prefix < static_cast<int>(sizeof(buffer))) {
    va_list args;
    va_start(args, format);
    // A conversion failure may leave the tail unwritten; the prefix stays a valid text.
    if (std::vsnprintf(buffer + prefix, sizeof(buffer) - prefix, format, args) < 0) {
      buffer[prefix] = '\0';
    }
    va_end(args);
  }
  buffer[sizeof(buffer) - 1] = '\0';
  OutputDebugStringA(buffer);
}

std::string TraceText(const wchar_t* text) {
  if (text == nullptr) return "(null)";
  if (*text == L'\0') return std::string();
  // OutputDebugStringA's text is read in the ANSI page: characters outside it (and a lone
  // surrogate) become its best fit or '?', never bytes a debugger shows as other characters.
  const int size = WideCharToMultiByte(CP_ACP, 0, text, -1, nullptr, 0, nullptr, nullptr);
  if (size <= 1) return std::string();
  std::string out(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_ACP, 0, text, -1, out.data(), size, nullptr, nullptr);
  out.resize(static_cast<std::size_t>(size) - 1);
  return out;
}

}  // namespace sievra
