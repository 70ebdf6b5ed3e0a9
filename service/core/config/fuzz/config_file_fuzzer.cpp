// Bytes as the text of config\config.json, through every reader's parsing.
#include <cstddef>
#include <cstdint>
#include <iostream>
#include <string>

#include "config/config_file.h"
#include "config_parse.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The port readers print JSON errors on std::cout, which would drown the fuzzer's output.
  std::cout.setstate(std::ios::badbit);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  for (const char* section : {"VpnService", "TunvelPlugin"}) {
    int port = -7;
    const int result = common::config::ParsePortText(text, section, &port);
    if (result == common::config::kConfigReadOk ? (port < 1 || port > 65535) : port != -7)
      __builtin_trap();  // a port outside 1..65535, or one written on failure
  }
  for (const char* key : {"env", "v"}) {
    std::string value = "untouched";
    const int result = common::config::ParseConfigStringText(text, key, value);
    if (result != common::config::kConfigReadOk && value != "untouched") __builtin_trap();
  }
  return 0;
}
