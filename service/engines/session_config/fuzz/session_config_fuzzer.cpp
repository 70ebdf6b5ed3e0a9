// Raw bytes as a session configuration request. The first byte picks the layer: odd, the bytes
// that follow are the inner "config" text (wrapped here as a JSON string); even, they are the
// whole request. Every query of the service then runs on the result.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "session_config/leaf_config_text.h"
#include "session_config/vpn_config_parser.h"

namespace {

std::string JsonString(const std::string& text) {
  std::string quoted = "\"";
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      quoted += '\\';
      quoted += c;
    } else if (byte < 0x20) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", byte);
      quoted += escape;
    } else {
      quoted += c;
    }
  }
  return quoted + "\"";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string rest(reinterpret_cast<const char*>(data + 1), size - 1);
  const std::string request = (data[0] & 1) != 0 ? "{\"config\":" + JsonString(rest) + "}" : rest;

  vpn::VpnConfigParser parser;
  parser.ParseVpnConfigStringContent(request);
  int channel_type = 0;
  parser.ParseSectionValue("channel_type", channel_type);
  std::string text;
  parser.GetVpnConfigSessionID(text);
  parser.BuildWireguardStartConfig(text);
  if (parser.BuildLeafStartConfig(text) == 0 && text.size() >= vpn::kLeafConfigBufferSize)
    __builtin_trap();  // the engine's buffer would be overrun
  return 0;
}
