#include "session_config/leaf_config_text.h"

#include <cstdio>
#include <new>

#include "session_config/trojan_server_name.h"
#include "win/windows.h"

namespace vpn {

namespace {

constexpr int kOutOfMemory = ERROR_OUTOFMEMORY;
constexpr int kBufferOverflow = ERROR_BUFFER_OVERFLOW;

std::string RuleLines(const std::vector<std::string>& domains, std::string_view target) {
  std::string lines;
  for (const std::string& domain : domains) {
    lines += "DOMAIN-SUFFIX, ";
    lines += domain;
    lines += " , ";
    lines += target;
    lines += '\n';
  }
  return lines;
}

}  // namespace

bool ResolveRoutingMode(std::string_view routing_mode, RoutingTargets& targets) {
  if (routing_mode.empty()) {
    targets = {"", "Proxy", false};
  } else if (routing_mode == "bypass") {
    targets = {"Direct", "Proxy", true};
  } else if (routing_mode == "route") {
    targets = {"Proxy", "Direct", true};
  } else {
    return false;
  }
  return true;
}

std::unique_ptr<char[]> AllocateLeafBuffer(std::size_t size) {
  return std::unique_ptr<char[]>(new (std::nothrow) char[size]());
}

int FormatLeafConfigText(const LeafConfigValues& values, std::string& out,
                         LeafBufferAllocator allocate) {
  const std::unique_ptr<char[]> buffer = allocate(kLeafConfigBufferSize);
  if (!buffer) return kOutOfMemory;

  const std::string direct_rules = RuleLines(values.direct_domains, "Direct");
  const std::string list_rules = RuleLines(values.list_domains, values.list_target);
  const int length = std::snprintf(
      buffer.get(), kLeafConfigBufferSize,
      "[General]\ndns-server = 8.8.8.8\ntun = auto\nlogoutput = callback\nloglevel = debug\n\n"
      "[Proxy]\nDirect = direct\nProxy = trojan, %s, %s, password=%s, sni=%s\n\n"
      "[Rule]\n%s\n%s\n\nFINAL, %s\n",
      values.host.c_str(), values.port.c_str(), values.password.c_str(), TrojanServerName,
      direct_rules.c_str(), list_rules.c_str(), values.final_target.c_str());
  if (length < 1 || static_cast<std::size_t>(length) > kLeafConfigBufferSize - 1) {
    out.clear();
    return kBufferOverflow;
  }
  out.assign(buffer.get(), static_cast<std::size_t>(length));
  return 0;
}

}  // namespace vpn
