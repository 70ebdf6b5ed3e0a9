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

const wchar_t* TraceText(const wchar_t* text) { return text != nullptr ? text : L"(null)"; }

}  // namespace sievra
