#pragma once

#include <cstddef>
#include <type_traits>

#include "plog/Appenders/RollingFileAppender.h"
#include "plog/Formatters/TxtFormatter.h"
#include "plog/Init.h"

namespace plog {
namespace detail {

template <class Char>
inline constexpr bool isFileNameChar = std::is_same_v<Char, char> || std::is_same_v<Char, wchar_t>;

}  // namespace detail

// The logger of instanceId with one rolling file appender (default converter: UTF-8 with the
// native line end), made on the first call; later calls answer the same logger and neither open
// their file nor add the appender again. The file is written with the given formatter, or else
// the text formatter whatever the extension.
template <class Formatter, int instanceId, class Char>
requires detail::isFileNameChar<Char>
inline Logger<instanceId>& init(Severity maxSeverity, const Char* fileName,
                                std::size_t maxFileSize = 0, int maxFiles = 0) {
  static RollingFileAppender<Formatter> appender(fileName, maxFileSize, maxFiles);
  static Logger<instanceId>& logger = init<instanceId>(maxSeverity, &appender);
  return logger;
}

template <class Formatter, class Char>
requires detail::isFileNameChar<Char>
inline Logger<PLOG_DEFAULT_INSTANCE_ID>& init(Severity maxSeverity, const Char* fileName,
                                              std::size_t maxFileSize = 0, int maxFiles = 0) {
  return init<Formatter, PLOG_DEFAULT_INSTANCE_ID>(maxSeverity, fileName, maxFileSize, maxFiles);
}

template <int instanceId, class Char>
requires detail::isFileNameChar<Char>
inline Logger<instanceId>& init(Severity maxSeverity, const Char* fileName,
                                std::size_t maxFileSize = 0, int maxFiles = 0) {
  return init<TxtFormatter, instanceId>(maxSeverity, fileName, maxFileSize, maxFiles);
}

template <class Char>
requires detail::isFileNameChar<Char>
inline Logger<PLOG_DEFAULT_INSTANCE_ID>& init(Severity maxSeverity, const Char* fileName,
                                              std::size_t maxFileSize = 0, int maxFiles = 0) {
  return init<TxtFormatter, PLOG_DEFAULT_INSTANCE_ID>(maxSeverity, fileName, maxFileSize, maxFiles);
}

}  // namespace plog
