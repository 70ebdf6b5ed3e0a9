/*
 * Turns one record into a single text line in local time: date and time with milliseconds,
 * severity left-aligned in five columns, thread id, qualified function name with its line, then
 * the message and '\n'. The header is empty, so a file starts directly with records.
 */
#pragma once

#include <cstdio>
#include <ctime>
#include <string>

#include "plog/Record.h"
#include "plog/Util.h"

namespace plog {

// "2026-12-13 21:37:10.042 INFO  [4120] [ns::C::Run@57] message\n", local time.
class TxtFormatter {
 public:
  static std::string header() { return std::string(); }

  static std::string format(const Record& record) {
    std::tm t{};
    util::localtime_s(&t, &record.getTime().time);
    char prefix[96];
    const int n =
        std::snprintf(prefix, sizeof prefix, "%04d-%02d-%02d %02d:%02d:%02d.%03u %-5s [%u] [",
                      t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec,
                      static_cast<unsigned>(record.getTime().millitm),
                      severityToString(record.getSeverity()), record.getTid());
    std::string line;
    const char* func = record.getFunc();
    const char* message = record.getMessage();
    line.reserve(static_cast<std::size_t>(n > 0 ? n : 0) + std::char_traits<char>::length(func) +
                 std::char_traits<char>::length(message) + 24);
    // If snprintf fails it returns a negative count, and then no prefix is appended; the line
    // still carries the function, line number and message.
    line.append(prefix, n > 0 ? static_cast<std::size_t>(n) : 0);
    line += func;
    line += '@';
    line += std::to_string(record.getLine());
    line += "] ";
    line += message;
    line += '\n';
    return line;
  }
};

}  // namespace plog
