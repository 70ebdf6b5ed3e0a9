#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace vpn {

// What a session configuration puts into the leaf configuration text.
struct LeafConfigValues {
  std::string host;
  std::string port;
  std::string password;
  std::vector<std::string> direct_domains;
  std::vector<std::string> list_domains;
  std::string list_target;
  std::string final_target;
};

// Targets of "urlList" entries and of the FINAL rule for one "routingMode".
struct RoutingTargets {
  std::string_view list_target;
  std::string_view final_target;
  bool uses_url_list = false;
};

// False for a mode other than absent/empty, "bypass" or "route" (compared exactly).
bool ResolveRoutingMode(std::string_view routing_mode, RoutingTargets& targets);

// The engine reads its configuration from a buffer of this size, the terminating NUL included.
inline constexpr std::size_t kLeafConfigBufferSize = 8192;

using LeafBufferAllocator = std::unique_ptr<char[]> (*)(std::size_t size);
std::unique_ptr<char[]> AllocateLeafBuffer(std::size_t size);

// Formats the whole leaf configuration text. 0 with `out` set; 14 when the buffer cannot be
// allocated; 111 with `out` emptied when the text is empty or longer than 8191 bytes.
int FormatLeafConfigText(const LeafConfigValues& values, std::string& out,
                         LeafBufferAllocator allocate = AllocateLeafBuffer);

}  // namespace vpn
