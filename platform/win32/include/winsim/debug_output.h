// Test hook: what this process sent to the debugger with OutputDebugStringA/W.
// Each call is one entry, as UTF-8: OutputDebugStringA's bytes read in the ANSI code page (1252),
// as a debugger reads them, and OutputDebugStringW's text. Entries are kept only from the
// process's first call of either function below on (a test clears before it acts), so a process
// that never asks, such as the service, keeps nothing.
// Only the most recent kDebugOutputKept entries are kept, so a long run stays bounded.
// With WINSIM_DEBUG_OUTPUT=1 every entry is also written to standard error.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace winsim {

inline constexpr std::size_t kDebugOutputKept = 10000;

std::vector<std::string> CapturedDebugOutput();
void ClearDebugOutput();

}  // namespace winsim
