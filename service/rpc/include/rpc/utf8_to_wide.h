#pragma once

#include <string>

// UTF-8 text as a wide string (UTF-16 on Windows). Requests reach the service only after the
// RPC library has checked their strings for valid UTF-8.
std::wstring Utf8ToWide(const std::string& text);
