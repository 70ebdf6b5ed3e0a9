// Prints what GetConfigFilePath answers for the default path: "<result> <path>".
#include <cstdio>
#include <string>

#include "config/config_file.h"
#include "text/text_conversion.h"

int main() {
  std::wstring path;
  const int result = common::config::GetConfigFilePath(path, L"");
  std::printf("%d %s\n", result, common::text::Utf8FromWide(path).c_str());
  return 0;
}
