// The library's always-on trace to the debugger output.
#pragma once

namespace sievra {

// Writes "my_test:[<exportName>] " followed by the formatted message (at most 1023 characters
// in all) to OutputDebugStringA.
void DebugTrace(const char* exportName, const char* format, ...)
    __attribute__((format(printf, 2, 3)));

// A wide text for a "%ls" argument: printf's behaviour with a null pointer is undefined.
const wchar_t* TraceText(const wchar_t* text);

}  // namespace sievra
