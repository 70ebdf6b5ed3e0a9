// Text helpers of the filtering-engine stand-ins: wchar_t is one code point here.
#pragma once

#include <string>
#include <string_view>

#include "model.h"

namespace winsim::wfp {

std::string Utf8(std::wstring_view text);
std::wstring Wide(std::string_view utf8);  // invalid bytes become U+FFFD
std::string Hex(const Bytes& bytes);
Bytes FromHex(const std::string& text);

}  // namespace winsim::wfp
