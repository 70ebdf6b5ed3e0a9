#include "wireguard_values.h"

#include <functional>

#include "win/iphlp.h"

namespace common::config {
namespace {

std::string Trimmed(const std::string& text) {
  const std::size_t begin = text.find_first_not_of(" \t");
  if (begin == std::string::npos) return std::string();
  return text.substr(begin, text.find_last_not_of(" \t") - begin + 1);
}

bool IsIpv4(const std::string& text) {
  in_addr address{};
  return inet_pton(AF_INET, text.c_str(), &address) == 1;
}

// The first entry that `reduce` turns into an IPv4 address.
std::string FirstIpv4(const std::string& value,
                      const std::function<std::string(const std::string&)>& reduce) {
  std::size_t start = 0;
  while (start <= value.size()) {
    std::size_t comma = value.find(',', start);
    if (comma == std::string::npos) comma = value.size();
    const std::string candidate = reduce(Trimmed(value.substr(start, comma - start)));
    if (IsIpv4(candidate)) return candidate;
    start = comma + 1;
  }
  return std::string();
}

}  // namespace

std::string UsableValue(const std::string& value, bool whole) {
  const std::size_t comment = value.find('#');
  if (comment != std::string::npos) return value.substr(0, comment);
  if (whole) return value;
  const std::size_t last_comma = value.rfind(',');
  return last_comma == std::string::npos ? std::string() : value.substr(0, last_comma);
}

std::string FirstIpv4Address(const std::string& value) {
  return FirstIpv4(value,
                   [](const std::string& entry) { return entry.substr(0, entry.find('/')); });
}

std::string FirstIpv4EndpointHost(const std::string& value) {
  return FirstIpv4(value, [](const std::string& entry) {
    if (!entry.empty() && entry.front() == '[') return std::string();  // IPv6 endpoint
    return entry.substr(0, entry.find(':'));
  });
}

}  // namespace common::config
