#include "outbound_ping.h"

#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <optional>
#include <sstream>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine_runtime.h"

namespace leaf_standin {

namespace {

using json = nlohmann::json;

constexpr int kConnectTimeoutMs = 3000;

struct Server {
  std::string address;
  int port = 0;
};

const json* FindOutbound(const json& config, const std::string& tag) {
  const auto outbounds = config.find("outbounds");
  if (outbounds == config.end() || !outbounds->is_array()) return nullptr;
  for (const json& outbound : *outbounds) {
    if (outbound.is_object() && outbound.value("tag", json()) == tag) return &outbound;
  }
  return nullptr;
}

// The server a tag leads to: a trojan outbound itself, or the trojan actor of a chain.
std::optional<Server> ResolveServer(const json& config, const std::string& tag, int depth = 0) {
  const json* outbound = FindOutbound(config, tag);
  if (outbound == nullptr || depth > 4) return std::nullopt;
  const json settings = outbound->value("settings", json::object());
  if (!settings.is_object()) return std::nullopt;
  const json protocol = outbound->value("protocol", json());
  if (protocol == "trojan") {
    const json address = settings.value("address", json());
    const json port = settings.value("port", json());
    if (!address.is_string() || !port.is_number_integer()) return std::nullopt;
    return Server{address.get<std::string>(), port.get<int>()};
  }
  if (protocol == "chain") {
    const json actors = settings.value("actors", json());
    if (!actors.is_array()) return std::nullopt;
    for (const json& actor : actors) {
      if (!actor.is_string()) continue;
      if (auto server = ResolveServer(config, actor.get<std::string>(), depth + 1)) return server;
    }
  }
  return std::nullopt;
}

bool ConnectWithin(const addrinfo& address, int timeout_ms) {
  const int fd = ::socket(address.ai_family, address.ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  bool connected = false;
  if (::connect(fd, address.ai_addr, address.ai_addrlen) == 0) {
    connected = true;
  } else if (errno == EINPROGRESS) {
    pollfd wait{fd, POLLOUT, 0};
    if (::poll(&wait, 1, timeout_ms) == 1) {
      int error = 0;
      socklen_t length = sizeof(error);
      connected = ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0;
    }
  }
  ::close(fd);
  return connected;
}

std::int32_t Measure(const std::optional<Server>& server) {
  if (!server || server->port <= 0 || server->port > 65535) return kUnreachable;
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (::getaddrinfo(server->address.c_str(), std::to_string(server->port).c_str(), &hints,
                    &found) != 0) {
    return kUnreachable;
  }
  std::int32_t result = kUnreachable;
  for (const addrinfo* address = found; address != nullptr; address = address->ai_next) {
    const auto start = std::chrono::steady_clock::now();
    if (ConnectWithin(*address, kConnectTimeoutMs)) {
      const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
          std::chrono::steady_clock::now() - start);
      result = static_cast<std::int32_t>(std::min<long long>(elapsed.count(), kUnreachable - 1));
      break;
    }
  }
  ::freeaddrinfo(found);
  return result;
}

std::vector<std::string> SplitTags(const std::string& tags) {
  std::vector<std::string> result;
  std::string tag;
  std::istringstream stream(tags);
  while (std::getline(stream, tag, ','))
    if (!tag.empty()) result.push_back(tag);
  return result;
}

}  // namespace

std::int32_t Ping(const char* config_text, const char* tags_text, std::int32_t parallel,
                  Tamrel::vpn::Leaf::LeafPingCallback callback) {
  if (config_text == nullptr || tags_text == nullptr || callback == nullptr) return kBadArgument;
  const std::vector<std::string> tags = SplitTags(tags_text);
  const json config = json::parse(config_text, nullptr, false);
  if (config.is_discarded() || !config.is_object()) {
    for (const std::string& tag : tags) callback(tag.c_str(), kUnreachable);
    return kConfigUnusable;
  }
  std::vector<std::optional<Server>> servers;
  for (const std::string& tag : tags) servers.push_back(ResolveServer(config, tag));

  std::atomic<std::size_t> next{0};
  const auto worker = [&] {
    for (std::size_t i = next++; i < tags.size(); i = next++) {
      callback(tags[i].c_str(), Measure(servers[i]));
    }
  };
  const std::size_t count =
      std::min<std::size_t>(tags.size(), static_cast<std::size_t>(std::max(parallel, 1)));
  std::vector<std::thread> workers;
  for (std::size_t i = 1; i < count; ++i) {
    try {
      workers.emplace_back(worker);
    } catch (const std::system_error&) {
      break;  // the workers already running share the rest
    }
  }
  worker();
  for (std::thread& thread : workers) thread.join();
  return kOk;
}

}  // namespace leaf_standin
