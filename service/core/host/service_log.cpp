#include "service_log.h"

#include <plog/Appenders/RollingFileAppender.h>
#include <plog/Converters/NativeEOLConverter.h>
#include <plog/Converters/UTF8Converter.h>
#include <plog/Formatters/TxtFormatter.h>
#include <plog/Init.h>
#include <plog/Log.h>

namespace {

constexpr std::size_t kMaxLogFileSize = 0x100000;
constexpr int kMaxLogFiles = 5;

using ServiceLogAppender =
    plog::RollingFileAppender<plog::TxtFormatter, plog::NativeEOLConverter<plog::UTF8Converter>>;

}  // namespace

void SetUpServiceLog(const std::wstring& file) {
  static ServiceLogAppender appender(file.c_str(), kMaxLogFileSize, kMaxLogFiles);
  static plog::Logger<PLOG_DEFAULT_INSTANCE_ID>& logger = plog::init(plog::debug, &appender);
  static_cast<void>(logger);
}
