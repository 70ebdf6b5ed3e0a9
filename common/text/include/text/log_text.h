// Text from outside the service (a request's values) on its way into a log line. The log is
// line-oriented and people read and search it by line, so a value must not be able to end a
// line or start one of its own.
#pragma once

#include <string>
#include <string_view>

namespace common::text {

// `text` with every control character written as an escape: CR as "\r", LF as "\n", tab as
// "\t", any other C0 control and DEL as "\xNN", and a C1 control (U+0080 to U+009F, which some
// viewers take for a line end) as "\u00NN". Everything else, backslashes and non-ASCII text
// included, is kept as it is, so the value stays readable.
std::string LogSafe(std::string_view text);

}  // namespace common::text
