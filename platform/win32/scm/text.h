// Text helpers of the service manager: the database holds UTF-8, the API takes wide text.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace winsim::scm {

std::string ToUtf8(std::wstring_view text);
std::wstring FromUtf8(std::string_view text);
// Service names compare without regard to case, as in the Windows database.
std::string FoldCase(std::string_view text);
// A double-NUL-terminated list ("a\0b\0\0"); null reads as empty.
std::vector<std::string> ReadMultiString(const wchar_t* list);

}  // namespace winsim::scm
