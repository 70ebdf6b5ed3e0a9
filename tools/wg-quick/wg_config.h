// The WireGuard configuration format as the tool reads it: INI text with an [Interface] section
// and [Peer] sections, section names and keys without regard to case, `#` comments, comma
// lists, base64 keys of 32 bytes, addresses with a prefix length and "host:port" endpoints.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace wg_quick {

using Key = std::array<std::uint8_t, 32>;

struct IpPrefix {
  std::string address;  // as written, without the prefix length
  std::uint8_t prefix_length = 0;
  bool v6 = false;
  bool operator==(const IpPrefix&) const = default;
};

struct Endpoint {
  std::string host;  // IPv4, IPv6 (written in brackets) or a host name
  std::uint16_t port = 0;
  bool operator==(const Endpoint&) const = default;
};

struct Interface {
  Key private_key{};
  std::vector<IpPrefix> addresses;
  std::vector<std::string> dns;  // server addresses and search domains, in order
  std::uint16_t listen_port = 0;
  std::uint16_t mtu = 0;  // 0: not set
  std::string table;
  // PreUp, PostUp, PreDown and PostDown as named in the text: shell commands, never run here.
  std::vector<std::string> hooks;
};

struct Peer {
  Key public_key{};
  std::optional<Key> preshared_key;
  std::vector<IpPrefix> allowed_ips;
  std::optional<Endpoint> endpoint;
  std::uint16_t persistent_keepalive = 0;
};

struct Config {
  Interface interface;
  std::vector<Peer> peers;
};

struct ParseResult {
  bool ok = false;
  // What is wrong and on which line; never a value of the text, which may be a key.
  std::string error;
  Config config;
};

ParseResult ParseConfig(std::string_view text);

// Tunnel names as the tool accepts them: 1 to 32 of A-Z a-z 0-9 _ = + . -
bool ValidTunnelName(std::string_view name);

}  // namespace wg_quick
