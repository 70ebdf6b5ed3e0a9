// The library's always-on trace to the debugger output.
#pragma once

#include <string>

namespace sievra {

// Writes "my_test:[<exportName>] " followed by the formatted message (at most 1023 characters
// in all) to OutputDebugStringA.
void DebugTrace(const char* exportName, const char* format, ...)
    __attribute__((format(printf, 2, 3)));

// A wide text in the ANSI page for a "%s" argument: "(null)" for a null pointer, the best fit or
// '?' for what the page lacks. printf's own "%ls" drops the whole message when a character does
// not convert.
std::string TraceText(const wchar_t* text);

}  // namespace sievra
