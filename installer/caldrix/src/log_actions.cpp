// InitLog and WriteLog: the installer's own log, set up once per process.
#include <plog/Init.h>
#include <plog/Log.h>

#include <cstdio>
#include <ctime>
#include <mutex>

#include "caldrix/caldrix.h"
#include "install_log_file.h"
#include "install_log_path.h"
#include "text/text_conversion.h"
#include "win/shell.h"

namespace {

constexpr std::size_t kMaxLogFileSize = 1048576;
constexpr int kMaxLogFiles = 5;

// The first call's path wins; later calls find the logger made and change nothing.
void SetUpInstallLog(const std::wstring& file) {
  // Without its folder the log cannot open its file: then there is no log.
  CreateDirectoryW(caldrix::ParentFolder(file).c_str(), nullptr);
  static caldrix::InstallLogFile appender(file, kMaxLogFileSize, kMaxLogFiles);
  static plog::Logger<PLOG_DEFAULT_INSTANCE_ID>& logger = plog::init(plog::debug, &appender);
  static_cast<void>(logger);
}

std::tm LocalNow() {
  static std::mutex localtime_lock;  // std::localtime shares one result between threads
  const std::time_t now = std::time(nullptr);
  std::lock_guard<std::mutex> lock(localtime_lock);
  return *std::localtime(&now);
}

}  // namespace

extern "C" void __cdecl InitLog(const wchar_t* tag) {
  PWSTR folder = nullptr;
  if (FAILED(SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &folder))) {
    CoTaskMemFree(folder);
    return;  // no folder of the user's: no log
  }
  const std::wstring path = caldrix::InstallLogPath(folder, tag != nullptr ? tag : L"", LocalNow());
  CoTaskMemFree(folder);
  std::printf("log path: %ls\n", path.c_str());
  SetUpInstallLog(path);
}

extern "C" void __cdecl WriteLog(const wchar_t* text) {
  std::printf("WriteLog\n");
  PLOG_INFO << (text != nullptr ? common::text::Utf8FromWide(text) : std::string("(null)"));
}
