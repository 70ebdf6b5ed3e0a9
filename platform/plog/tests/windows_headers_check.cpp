// Compiled with mingw-w64 only (no run): every header, the forms the product uses, wide and
// narrow file names.

#include <filesystem>
#include <string>

#include "plog/Appenders/IAppender.h"
#include "plog/Appenders/RollingFileAppender.h"
#include "plog/Converters/NativeEOLConverter.h"
#include "plog/Converters/UTF8Converter.h"
#include "plog/Formatters/TxtFormatter.h"
#include "plog/Init.h"
#include "plog/Initializers/RollingFileInitializer.h"
#include "plog/Log.h"
#include "plog/Logger.h"
#include "plog/Record.h"
#include "plog/Severity.h"
#include "plog/Util.h"

namespace check {

struct Service {
  int Start(const std::wstring& text) {
    PLOG_INFO << "start " << text << ' ' << 1u;
    PLOGI << L"wide";
    PLOG_ERROR_(1) << "error";
    [] { PLOGD << "lambda"; }();
    return 0;
  }
};

void Init(const std::filesystem::path& exeDir) {
  static plog::RollingFileAppender<plog::TxtFormatter,
                                   plog::NativeEOLConverter<plog::UTF8Converter>>
      service((exeDir / L"Log" / L"VpnService.log").c_str(), 0x100000, 5);
  plog::init(plog::debug, &service);
  static plog::RollingFileAppender<plog::TxtFormatter, plog::UTF8Converter> plugin(
      std::wstring(L"tunvel_plugin.log").c_str(), 0x100000, 5);
  plog::init<1>(plog::debug, &plugin);
  plog::init<2>(plog::debug, L"install.txt", 1048576, 5);
  plog::init<3>(plog::debug, "narrow.txt", 1048576, 5);
}

}  // namespace check
