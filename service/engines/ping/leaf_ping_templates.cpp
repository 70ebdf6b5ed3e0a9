#include "ping/leaf_ping_templates.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace vpn::ping {

namespace {

// Fills a zeroed 1024-byte buffer; a result that does not fit, or is empty, is not used.
template <typename... Args>
std::string FormatOutbound(const char* format, Args... args) {
  char buffer[kTemplateBufferSize];
  std::memset(buffer, 0, sizeof buffer);
  const int length = std::snprintf(buffer, sizeof buffer, format, args...);
  if (length < 1 || static_cast<std::size_t>(length) > kTemplateBufferSize - 1) return {};
  return std::string(buffer, static_cast<std::size_t>(length));
}

}  // namespace

std::string FormatTlsOutbound(std::string_view server_name, std::string_view id) {
  const std::string name(server_name), tag(id);
  return FormatOutbound(
      "\n"
      "            {\n"
      "                \"protocol\":\"tls\",\n"
      "                \"settings\":{\n"
      "                    \"serverName\":\"%s\",\n"
      "                    \"alpn\": [\"http/1.1\"]\n"
      "                },\n"
      "                \"tag\": \"tls_%s\"\n"
      "            }",
      name.c_str(), tag.c_str());
}

std::string FormatTrojanOutbound(std::string_view host, std::string_view password, int port,
                                 std::string_view id) {
  const std::string address(host), secret(password), tag(id);
  return FormatOutbound(
      "\n"
      "            {\n"
      "                \"protocol\": \"trojan\",\n"
      "                \"settings\": {\n"
      "                    \"address\": \"%s\",\n"
      "                    \"password\": \"%s\",\n"
      "                    \"port\": %d\n"
      "                },\n"
      "                \"tag\": \"trojan_%s\"\n"
      "            }",
      address.c_str(), secret.c_str(), port, tag.c_str());
}

std::string FormatChainOutbound(std::string_view id) {
  const std::string tag(id);
  return FormatOutbound(
      "\n"
      "            {\n"
      "                \"protocol\": \"chain\",\n"
      "                \"settings\": {\n"
      "                    \"actors\": [\"tls_%s\", \"trojan_%s\"]\n"
      "                },\n"
      "                \"tag\": \"%s\"\n"
      "            }",
      tag.c_str(), tag.c_str(), tag.c_str());
}

}  // namespace vpn::ping
