#include "wg_config.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cctype>
#include <charconv>

namespace wg_quick {
namespace {

std::string_view Trim(std::string_view text) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

std::string Lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::vector<std::string_view> CommaList(std::string_view value) {
  std::vector<std::string_view> items;
  while (true) {
    const std::size_t comma = value.find(',');
    items.push_back(Trim(value.substr(0, comma)));
    if (comma == std::string_view::npos) break;
    value.remove_prefix(comma + 1);
  }
  return items;
}

int Base64Value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

// 44 characters of standard base64 whose last is '=' and whose padding bits are zero.
bool ParseKey(std::string_view text, Key& key) {
  if (text.size() != 44 || text[43] != '=') return false;
  std::uint32_t bits = 0;
  int count = 0;
  std::size_t out = 0;
  for (std::size_t i = 0; i < 43; ++i) {
    const int v = Base64Value(text[i]);
    if (v < 0) return false;
    bits = (bits << 6) | static_cast<std::uint32_t>(v);
    count += 6;
    if (count >= 8) {
      count -= 8;
      if (out < key.size()) key[out] = static_cast<std::uint8_t>(bits >> count);
      ++out;
    }
  }
  return out == key.size() && (bits & ((1u << count) - 1)) == 0;
}

template <typename Int>
bool ParseNumber(std::string_view text, Int min, Int max, Int& value) {
  if (text.empty()) return false;
  unsigned long long v = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || end != text.data() + text.size() || v < min || v > max) return false;
  value = static_cast<Int>(v);
  return true;
}

// The whole text: inet_pton would stop at a NUL and take what stands before it.
bool IsAddress(const std::string& text, int family) {
  if (text.find('\0') != std::string::npos) return false;
  unsigned char buffer[16];
  return ::inet_pton(family, text.c_str(), buffer) == 1;
}

void AppendUtf8(char32_t code, std::string& out) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code >> 18));
    out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

// Files saved by Windows editors: UTF-16LE after its byte-order mark, or UTF-8 after one.
// False for UTF-16 that is cut short or holds a lone surrogate.
bool DecodeText(std::string_view bytes, std::string& text) {
  if (bytes.substr(0, 3) == "\xEF\xBB\xBF") {
    text = std::string(bytes.substr(3));
    return true;
  }
  if (bytes.substr(0, 2) != "\xFF\xFE") {
    text = std::string(bytes);
    return true;
  }
  bytes.remove_prefix(2);
  if (bytes.size() % 2 != 0) return false;
  text.clear();
  const auto unit = [&](std::size_t i) {
    return static_cast<char16_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                 static_cast<unsigned char>(bytes[2 * i + 1]) << 8);
  };
  const std::size_t count = bytes.size() / 2;
  for (std::size_t i = 0; i < count; ++i) {
    const char16_t first = unit(i);
    if (first < 0xD800 || first > 0xDFFF) {
      AppendUtf8(first, text);
      continue;
    }
    if (first > 0xDBFF || i + 1 == count) return false;
    const char16_t second = unit(++i);
    if (second < 0xDC00 || second > 0xDFFF) return false;
    AppendUtf8(0x10000 + ((char32_t{first} - 0xD800) << 10) + (second - 0xDC00), text);
  }
  return true;
}

bool ParsePrefix(std::string_view text, IpPrefix& out) {
  const std::size_t slash = text.find('/');
  out.address = std::string(text.substr(0, slash));
  if (IsAddress(out.address, AF_INET)) {
    out.v6 = false;
  } else if (IsAddress(out.address, AF_INET6)) {
    out.v6 = true;
  } else {
    return false;
  }
  const std::uint8_t max = out.v6 ? 128 : 32;
  if (slash == std::string_view::npos) {
    out.prefix_length = max;
    return true;
  }
  return ParseNumber<std::uint8_t>(text.substr(slash + 1), 0, max, out.prefix_length);
}

bool ValidHostName(std::string_view host) {
  if (host.empty() || host.size() > 253) return false;
  return std::all_of(host.begin(), host.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '.' || c == '_';
  });
}

bool ParseEndpoint(std::string_view text, Endpoint& out) {
  const std::size_t colon = text.rfind(':');
  if (colon == std::string_view::npos) return false;
  std::string_view host = text.substr(0, colon);
  if (!ParseNumber<std::uint16_t>(text.substr(colon + 1), 1, 65535, out.port)) return false;
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    out.host = std::string(host.substr(1, host.size() - 2));
    return IsAddress(out.host, AF_INET6);
  }
  out.host = std::string(host);
  return IsAddress(out.host, AF_INET) || (host.find(':') == std::string_view::npos &&
                                          ValidHostName(host));
}

enum class Section { kNone, kInterface, kPeer };

class Parser {
 public:
  ParseResult Run(std::string_view bytes) {
    std::string decoded;
    if (!DecodeText(bytes, decoded)) return Fail("the text is not UTF-16LE");
    const std::string_view text = decoded;
    std::size_t pos = 0;
    for (int number = 1;; ++number) {
      const std::size_t end = text.find('\n', pos);
      std::string_view line =
          text.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos);
      if (const std::size_t hash = line.find('#'); hash != std::string_view::npos)
        line = line.substr(0, hash);
      line = Trim(line);
      if (!line.empty() && !Line(line, number)) return std::move(result_);
      if (end == std::string_view::npos) break;
      pos = end + 1;
    }
    // A second [Interface] goes on with the first, as in the tool.
    if (interfaces_ == 0) return Fail("no [Interface] section");
    if (!has_private_key_) return Fail("[Interface] has no PrivateKey");
    for (std::size_t i = 0; i < peer_has_key_.size(); ++i) {
      if (!peer_has_key_[i]) return Fail("[Peer] " + std::to_string(i + 1) + " has no PublicKey");
    }
    result_.ok = true;
    return std::move(result_);
  }

 private:
  ParseResult Fail(std::string error) {
    result_.ok = false;
    result_.error = std::move(error);
    return std::move(result_);
  }
  bool FailLine(const std::string& what, int line) {
    result_.error = what + " on line " + std::to_string(line);
    return false;
  }

  bool Line(std::string_view line, int number) {
    if (line.front() == '[') {
      const std::string name = Lower(line);
      if (name == "[interface]") {
        section_ = Section::kInterface;
        ++interfaces_;
      } else if (name == "[peer]") {
        section_ = Section::kPeer;
        result_.config.peers.emplace_back();
        peer_has_key_.push_back(false);
      } else {
        return FailLine("unknown section", number);
      }
      return true;
    }
    const std::size_t equals = line.find('=');
    if (equals == std::string_view::npos) return FailLine("not a key = value line", number);
    const std::string key = Lower(Trim(line.substr(0, equals)));
    const std::string_view value = Trim(line.substr(equals + 1));
    if (value.empty()) return FailLine("key has no value", number);
    switch (section_) {
      case Section::kInterface:
        return InterfaceKey(key, value, number);
      case Section::kPeer:
        return PeerKey(key, value, number);
      case Section::kNone:
        break;
    }
    return FailLine("key outside a section", number);
  }

  bool InterfaceKey(const std::string& key, std::string_view value, int number) {
    Interface& iface = result_.config.interface;
    if (key == "privatekey") {
      has_private_key_ = true;
      return ParseKey(value, iface.private_key) || FailLine("PrivateKey is not a key", number);
    }
    if (key == "address") {
      for (std::string_view item : CommaList(value)) {
        IpPrefix prefix;
        if (!ParsePrefix(item, prefix)) return FailLine("Address is not an address", number);
        iface.addresses.push_back(prefix);
      }
      return true;
    }
    if (key == "dns") {
      for (std::string_view item : CommaList(value)) {
        if (!IsAddress(std::string(item), AF_INET) && !IsAddress(std::string(item), AF_INET6) &&
            !ValidHostName(item)) {
          return FailLine("DNS is neither an address nor a domain", number);
        }
        iface.dns.emplace_back(item);
      }
      return true;
    }
    if (key == "listenport")
      return ParseNumber<std::uint16_t>(value, 0, 65535, iface.listen_port) ||
             FailLine("ListenPort is not a port", number);
    if (key == "mtu")
      return ParseNumber<std::uint16_t>(value, 576, 65535, iface.mtu) ||
             FailLine("MTU is out of range", number);
    if (key == "table") {
      iface.table = std::string(value);
      return true;
    }
    if (key == "preup" || key == "postup" || key == "predown" || key == "postdown") {
      iface.hooks.push_back(key);
      return true;
    }
    return FailLine("unknown key in [Interface]", number);
  }

  bool PeerKey(const std::string& key, std::string_view value, int number) {
    Peer& peer = result_.config.peers.back();
    if (key == "publickey") {
      peer_has_key_.back() = true;
      return ParseKey(value, peer.public_key) || FailLine("PublicKey is not a key", number);
    }
    if (key == "presharedkey") {
      Key psk{};
      if (!ParseKey(value, psk)) return FailLine("PresharedKey is not a key", number);
      peer.preshared_key = psk;
      return true;
    }
    if (key == "allowedips") {
      for (std::string_view item : CommaList(value)) {
        IpPrefix prefix;
        if (!ParsePrefix(item, prefix)) return FailLine("AllowedIPs is not an address", number);
        peer.allowed_ips.push_back(prefix);
      }
      return true;
    }
    if (key == "endpoint") {
      Endpoint endpoint;
      if (!ParseEndpoint(value, endpoint)) return FailLine("Endpoint is not host:port", number);
      peer.endpoint = endpoint;
      return true;
    }
    if (key == "persistentkeepalive") {
      if (Lower(value) == "off") {
        peer.persistent_keepalive = 0;
        return true;
      }
      return ParseNumber<std::uint16_t>(value, 0, 65535, peer.persistent_keepalive) ||
             FailLine("PersistentKeepalive is out of range", number);
    }
    return FailLine("unknown key in [Peer]", number);
  }

  ParseResult result_;
  Section section_ = Section::kNone;
  int interfaces_ = 0;
  bool has_private_key_ = false;
  std::vector<bool> peer_has_key_;
};

}  // namespace

ParseResult ParseConfig(std::string_view text) { return Parser().Run(text); }

bool ValidTunnelName(std::string_view name) {
  if (name.empty() || name.size() > 32) return false;
  return std::all_of(name.begin(), name.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '=' || c == '+' ||
           c == '.' || c == '-';
  });
}

}  // namespace wg_quick
