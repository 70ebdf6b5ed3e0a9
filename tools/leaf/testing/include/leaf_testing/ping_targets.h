// Targets for leaf_ping tests: loopback ports that accept or refuse, and a ping configuration
// naming them in the service's layout.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <utility>
#include <vector>

namespace leaf_testing {

// A loopback port with a listener, and one that refuses.
class LoopbackPorts {
 public:
  LoopbackPorts() {
    listener_ = Bound();
    ::listen(listener_, 8);
    const int closed = Bound();
    closed_port_ = PortOf(closed);
    ::close(closed);  // nothing listens there any more
  }
  ~LoopbackPorts() { ::close(listener_); }
  LoopbackPorts(const LoopbackPorts&) = delete;
  LoopbackPorts& operator=(const LoopbackPorts&) = delete;

  int open_port() const { return PortOf(listener_); }
  int closed_port() const { return closed_port_; }

 private:
  static int Bound() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    return fd;
  }
  static int PortOf(int fd) {
    sockaddr_in address{};
    socklen_t length = sizeof(address);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    return ntohs(address.sin_port);
  }
  int listener_ = -1;
  int closed_port_ = 0;
};

// A ping configuration in the service's layout: tls_, trojan_ and chain outbounds per node.
inline std::string PingConfig(const std::vector<std::pair<std::string, int>>& nodes) {
  std::string outbounds;
  for (const auto& [id, port] : nodes) {
    if (!outbounds.empty()) outbounds += ",";
    outbounds +=
        R"({"protocol":"tls","settings":{"alpn":["http/1.1"],"serverName":"edge"},"tag":"tls_)" +
        id +
        R"("},{"protocol":"trojan","settings":{"address":"127.0.0.1","password":"pw","port":)" +
        std::to_string(port) + R"(},"tag":"trojan_)" + id +
        R"("},{"protocol":"chain","settings":{"actors":["tls_)" + id + R"(","trojan_)" + id +
        R"("]},"tag":")" + id + R"("})";
  }
  return R"({"log":{"level":"trace"},"outbounds":[)" + outbounds + "]}";
}

}  // namespace leaf_testing
