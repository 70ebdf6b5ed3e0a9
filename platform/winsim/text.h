// Text conversions of the winsim tool: command words are UTF-8, the machine's API is wide.
#pragma once

#include <string>

namespace winsim::cli {

std::wstring Wide(const std::string& text);
std::string Utf8(const std::wstring& text);

}  // namespace winsim::cli
