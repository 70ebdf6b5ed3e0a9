// UTF-8 <-> UTF-16 with the Windows code-page functions; empty text for empty or bad input.
#pragma once

#include <string>

namespace xel_windows_traymgr {

std::wstring Utf16FromUtf8(const std::string& utf8);
std::string Utf8FromUtf16(const std::wstring& utf16);

}  // namespace xel_windows_traymgr
