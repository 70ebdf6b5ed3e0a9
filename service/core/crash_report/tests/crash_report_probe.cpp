// Runs the crash-report functions the way the service does, from its own install folder.
// Each argument is one step; results go to standard output, the log to <exe dir>/probe.log.
//   start | stop | crumb <message> <level> | user <id>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include <plog/Appenders/RollingFileAppender.h>
#include <plog/Converters/UTF8Converter.h>
#include <plog/Formatters/TxtFormatter.h>
#include <plog/Init.h>
#include <plog/Log.h>

#include "crash_report/crash_report.h"

int main(int argc, char** argv) {
  const std::filesystem::path log_file =
      std::filesystem::canonical("/proc/self/exe").parent_path() / "probe.log";
  static plog::RollingFileAppender<plog::TxtFormatter, plog::UTF8Converter> appender(
      log_file.c_str(), 1 << 20, 1);
  plog::init(plog::debug, &appender);

  namespace crash = Tamrel::debug::sentry;
  for (int i = 1; i < argc; ++i) {
    const std::string step = argv[i];
    if (step == "start") {
      std::printf("start %d\n", crash::StartSentry());
    } else if (step == "stop") {
      std::printf("stop %d\n", crash::StopSentry());
    } else if (step == "crumb" && i + 2 < argc) {
      crash::AddBreadcrumb(argv[i + 1], argv[i + 2]);
      i += 2;
    } else if (step == "user" && i + 1 < argc) {
      crash::SetUserId(argv[++i]);
    } else {
      std::fprintf(stderr, "unknown step %s\n", argv[i]);
      return 2;
    }
  }
  return 0;
}
