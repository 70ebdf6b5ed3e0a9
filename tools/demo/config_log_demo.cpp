// Reads the configuration file beside the executable the way the service does at start and
// logs what it found into <exe dir>\Log\VpnService.log.
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

#include <plog/Initializers/RollingFileInitializer.h>
#include <plog/Log.h>

#include "config/config_file.h"
#include "wide_console.h"
#include "win/windows.h"

namespace demo {

namespace fs = std::filesystem;
using namespace common::config;

fs::path ExecutableFolder() {
  wchar_t module[MAX_PATH] = {};
  const DWORD length = GetModuleFileNameW(nullptr, module, MAX_PATH);
  return fs::path(std::wstring(module, length)).parent_path();
}

// Reads one port, falling back to the default on any failure, as the service's callers do.
int PortOrDefault(const char* name, int (*read)(const std::wstring&, int*),
                  const std::wstring& config, bool found, int fallback) {
  int port = 0;
  const int result = found ? read(config, &port) : kConfigFileMissing;
  if (result == kConfigReadOk) {
    std::printf("%s port: %d\n", name, port);
    PLOGI << name << " port " << port << " from the configuration file";
    return port;
  }
  std::printf("%s port: %d (default; reader result %d)\n", name, fallback, result);
  PLOGW << name << " port unusable (" << result << "), default " << fallback;
  return fallback;
}

void ShowString(const char* key, const std::wstring& config, bool found) {
  std::string value;
  const int result = found ? ReadConfigString(config, key, value) : kConfigFileMissing;
  if (result == kConfigReadOk) {
    std::printf("\"%s\": %s\n", key, value.c_str());
    PLOGI << "\"" << key << "\" is " << value;
  } else {
    std::printf("\"%s\": not read (result %d)\n", key, result);
    PLOGW << "\"" << key << "\" not read (" << result << ")";
  }
}

}  // namespace demo

int main() {
  using namespace common::config;
  using demo::PortOrDefault;
  using demo::ShowString;
  namespace fs = std::filesystem;
  demo::WideConsole wide_console;
  // As the service's main does: the appender does not make the folder.
  const fs::path log_dir = demo::ExecutableFolder() / L"Log";
  std::error_code ec;
  fs::create_directories(log_dir, ec);
  const fs::path log = log_dir / L"VpnService.log";
  plog::init(plog::debug, log.c_str(), 1024 * 1024, 5);
  PLOGI << "config_log_demo started";

  std::wstring config;
  const bool found = GetConfigFilePath(config, L"") == kConfigReadOk;
  std::printf("configuration file: %s\n", found ? fs::path(config).string().c_str() : "(none)");
  if (!found) PLOGW << "no configuration file beside the executable";

  PortOrDefault("VpnService", &ReadServicePort, config, found, kDefaultServicePort);
  PortOrDefault("TunvelPlugin", &ReadUiChannelPort, config, found, kDefaultUiChannelPort);
  ShowString("env", config, found);
  ShowString("v", config, found);
  PLOGI << "config_log_demo done";
  return 0;
}
