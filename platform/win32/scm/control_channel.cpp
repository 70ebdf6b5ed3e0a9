#include "control_channel.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>

#include "winsim/machine.h"

namespace winsim::scm {
namespace {

constexpr std::uint32_t kMagic = 0x53434D31;  // "SCM1"

struct Wire {
  std::uint32_t magic;
  std::uint32_t control;
  std::uint32_t event_type;
};

bool MakeAddress(const std::string& address, sockaddr_un* out, socklen_t* len) {
  std::memset(out, 0, sizeof *out);
  out->sun_family = AF_UNIX;
  const bool abstract = !address.empty() && address[0] == '@';
  if (address.size() >= sizeof out->sun_path) return false;
  std::memcpy(out->sun_path, address.data(), address.size());
  if (abstract) out->sun_path[0] = '\0';
  *len =
      static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + address.size() + (abstract ? 0 : 1));
  return true;
}

bool WaitFor(int fd, short events, int timeout_ms) {
  pollfd p{fd, events, 0};
  while (true) {
    const int n = ::poll(&p, 1, timeout_ms);
    if (n < 0 && errno == EINTR) continue;
    return n > 0;
  }
}

bool ReadAll(int fd, void* data, std::size_t size, int timeout_ms) {
  auto* p = static_cast<char*>(data);
  while (size > 0) {
    if (!WaitFor(fd, POLLIN, timeout_ms)) return false;
    const ssize_t n = ::recv(fd, p, size, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

bool WriteAll(int fd, const void* data, std::size_t size) {
  const auto* p = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t n = ::send(fd, p, size, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

std::string ChannelAddress(int pid) {
  const std::filesystem::path path = StateDir() / "scm" / (std::to_string(pid) + ".sock");
  if (path.string().size() < sizeof(sockaddr_un{}.sun_path)) return path.string();
  const std::size_t root_hash = std::hash<std::string>{}(MachineRoot().string());
  return "@winsim-scm-" + std::to_string(root_hash) + "-" + std::to_string(pid);
}

int ListenChannel(const std::string& address) {
  sockaddr_un addr;
  socklen_t len = 0;
  if (!MakeAddress(address, &addr, &len)) return -1;
  if (address[0] != '@') {
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(address).parent_path(), ec);
    ::unlink(address.c_str());
  }
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), len) != 0 || ::listen(fd, 16) != 0) {
    ::close(fd);
    return -1;
  }
  if (address[0] != '@') ::chmod(address.c_str(), 0600);
  return fd;
}

void RemoveChannel(const std::string& address) {
  if (!address.empty() && address[0] != '@') ::unlink(address.c_str());
}

SendResult SendControl(const std::string& address, const ControlRequest& request, int timeout_ms,
                       std::uint32_t* handler_result) {
  sockaddr_un addr;
  socklen_t len = 0;
  if (address.empty() || !MakeAddress(address, &addr, &len)) return SendResult::kUnreachable;
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return SendResult::kUnreachable;
  int rc;
  do {
    rc = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), len);
  } while (rc != 0 && errno == EINTR);
  const Wire wire{kMagic, request.control, request.event_type};
  if (rc != 0 || !WriteAll(fd, &wire, sizeof wire)) {
    ::close(fd);
    return SendResult::kUnreachable;
  }
  std::uint32_t reply = 0;
  if (!WaitFor(fd, POLLIN, timeout_ms)) {
    ::close(fd);
    return SendResult::kTimedOut;
  }
  const bool ok = ReadAll(fd, &reply, sizeof reply, timeout_ms);
  ::close(fd);
  if (!ok) return SendResult::kUnreachable;
  *handler_result = reply;
  return SendResult::kReplied;
}

bool ReadControl(int connection, ControlRequest* request) {
  Wire wire{};
  if (!ReadAll(connection, &wire, sizeof wire, 5000) || wire.magic != kMagic) return false;
  request->control = wire.control;
  request->event_type = wire.event_type;
  return true;
}

void WriteReply(int connection, std::uint32_t handler_result) {
  WriteAll(connection, &handler_result, sizeof handler_result);
}

}  // namespace winsim::scm
