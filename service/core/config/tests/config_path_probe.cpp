// Prints what GetConfigFilePath answers for the default path: "<result> <path>".
#include <cstdio>
#include <filesystem>
#include <string>

#include "config/config_file.h"

int main() {
  std::wstring path;
  const int result = common::config::GetConfigFilePath(path, L"");
  std::printf("%d %s\n", result, std::filesystem::path(path).string().c_str());
  return 0;
}
