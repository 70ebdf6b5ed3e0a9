// ICMP echo over a real socket: raw where allowed (the service runs as root in CI), else the
// kernel's datagram ICMP socket. A reply is ours when its type, identifier and sequence match.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <memory>

#include "win/iphlp.h"
#include "win/windows.h"
#include "winsim/kernel_objects.h"

namespace {

constexpr std::uint8_t kEchoReply = 0;
constexpr std::uint8_t kDestinationUnreachable = 3;
constexpr std::uint8_t kEchoRequest = 8;
constexpr std::uint8_t kTimeExceeded = 11;
constexpr std::size_t kIcmpHeader = 8;
constexpr std::size_t kIcmpErrorMessage = 8;

class IcmpObject : public winsim::KernelObject {
 public:
  IcmpObject(int fd, bool raw, std::uint16_t identifier)
      : fd_(fd), raw_(raw), identifier_(identifier) {}
  ~IcmpObject() override { ::close(fd_); }
  IcmpObject(const IcmpObject&) = delete;
  IcmpObject& operator=(const IcmpObject&) = delete;

  int fd() const { return fd_; }
  bool raw() const { return raw_; }
  std::uint16_t identifier() const { return identifier_; }
  std::uint16_t NextSequence() { return sequence_.fetch_add(1); }

 private:
  const int fd_;
  const bool raw_;
  const std::uint16_t identifier_;  // a datagram socket's is the kernel's (its port)
  std::atomic<std::uint16_t> sequence_{1};
};

std::uint16_t Checksum(const std::uint8_t* data, std::size_t size) {
  std::uint32_t sum = 0;
  for (std::size_t i = 0; i + 1 < size; i += 2) sum += (data[i] << 8) | data[i + 1];
  if (size % 2 != 0) sum += data[size - 1] << 8;
  while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
  return static_cast<std::uint16_t>(~sum);
}

std::uint16_t Read16(const std::uint8_t* at) {
  return static_cast<std::uint16_t>((at[0] << 8) | at[1]);
}

// Distinct per handle and, mostly, per process, since every raw socket sees every reply.
std::uint16_t NewIdentifier() {
  static std::atomic<std::uint32_t> counter{0};
  return static_cast<std::uint16_t>(static_cast<std::uint32_t>(::getpid()) * 977u + counter++);
}

ULONG UnreachableStatus(std::uint8_t code) {
  switch (code) {
    case 0:
      return IP_DEST_NET_UNREACHABLE;
    case 1:
      return IP_DEST_HOST_UNREACHABLE;
    case 2:
      return IP_DEST_PROT_UNREACHABLE;
    case 3:
      return IP_DEST_PORT_UNREACHABLE;
    default:
      return IP_DEST_HOST_UNREACHABLE;
  }
}

struct Received {
  IPAddr from = 0;
  ULONG status = IP_SUCCESS;
  UCHAR ttl = 0;
  const std::uint8_t* data = nullptr;
  std::size_t data_size = 0;
};

// Whether `packet` answers our request; raw packets start with the IP header.
bool Match(const IcmpObject& icmp, std::uint16_t sequence, IPAddr destination,
           const std::uint8_t* packet, std::size_t size, IPAddr from, Received& out) {
  UCHAR ttl = 128;
  if (icmp.raw()) {
    if (size < 20) return false;
    const std::size_t header = (packet[0] & 0x0F) * 4u;
    if (header < 20 || size < header + kIcmpHeader) return false;
    ttl = packet[8];
    packet += header;
    size -= header;
  }
  if (size < kIcmpHeader) return false;
  const std::uint8_t type = packet[0];
  if (type == kEchoReply) {
    if (from != destination) return false;
    if (icmp.raw() && Read16(packet + 4) != icmp.identifier()) return false;
    if (Read16(packet + 6) != sequence) return false;
    out = {from, IP_SUCCESS, ttl, packet + kIcmpHeader, size - kIcmpHeader};
    return true;
  }
  if (!icmp.raw() || (type != kDestinationUnreachable && type != kTimeExceeded)) return false;
  // An error message quotes the IP header and the first 8 bytes of our request.
  const std::uint8_t* quoted = packet + kIcmpHeader;
  const std::size_t quoted_size = size - kIcmpHeader;
  if (quoted_size < 20) return false;
  const std::size_t header = (quoted[0] & 0x0F) * 4u;
  if (header < 20 || quoted_size < header + kIcmpHeader) return false;
  IPAddr quoted_destination;
  std::memcpy(&quoted_destination, quoted + 16, sizeof quoted_destination);
  const std::uint8_t* request = quoted + header;
  if (quoted_destination != destination || request[0] != kEchoRequest ||
      Read16(request + 4) != icmp.identifier() || Read16(request + 6) != sequence) {
    return false;
  }
  const ULONG status =
      type == kTimeExceeded ? IP_TTL_EXPIRED_TRANSIT : UnreachableStatus(packet[1]);
  out = {from, status, ttl, nullptr, 0};
  return true;
}

}  // namespace

WINSIM_API HANDLE WINAPI IcmpCreateFile(void) {
  bool raw = true;
  int fd = ::socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP);
  if (fd < 0) {
    raw = false;
    fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_ICMP);
  }
  if (fd < 0) {
    SetLastError(errno == EACCES || errno == EPERM ? ERROR_ACCESS_DENIED : ERROR_NOT_ENOUGH_MEMORY);
    return INVALID_HANDLE_VALUE;
  }
  return winsim::RegisterKernelObject(std::make_shared<IcmpObject>(fd, raw, NewIdentifier()));
}

WINSIM_API BOOL WINAPI IcmpCloseHandle(HANDLE IcmpHandle) {
  if (!winsim::LookupKernelObjectAs<IcmpObject>(IcmpHandle) ||
      !winsim::CloseKernelHandle(IcmpHandle)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return TRUE;
}

WINSIM_API DWORD WINAPI IcmpSendEcho(HANDLE IcmpHandle, IPAddr DestinationAddress,
                                     LPVOID RequestData, WORD RequestSize,
                                     PIP_OPTION_INFORMATION RequestOptions, LPVOID ReplyBuffer,
                                     DWORD ReplySize, DWORD Timeout) {
  const std::shared_ptr<IcmpObject> icmp = winsim::LookupKernelObjectAs<IcmpObject>(IcmpHandle);
  if (!icmp || ReplyBuffer == nullptr || (RequestData == nullptr && RequestSize != 0) ||
      ReplySize < sizeof(ICMP_ECHO_REPLY)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  if (ReplySize < sizeof(ICMP_ECHO_REPLY) + RequestSize + kIcmpErrorMessage) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  if (RequestOptions != nullptr && RequestOptions->Ttl != 0) {
    const int ttl = RequestOptions->Ttl;
    ::setsockopt(icmp->fd(), IPPROTO_IP, IP_TTL, &ttl, sizeof ttl);
  }

  const std::uint16_t sequence = icmp->NextSequence();
  std::unique_ptr<std::uint8_t[]> request(new std::uint8_t[kIcmpHeader + RequestSize]());
  request[0] = kEchoRequest;
  request[4] = static_cast<std::uint8_t>(icmp->identifier() >> 8);
  request[5] = static_cast<std::uint8_t>(icmp->identifier());
  request[6] = static_cast<std::uint8_t>(sequence >> 8);
  request[7] = static_cast<std::uint8_t>(sequence);
  if (RequestSize != 0) std::memcpy(request.get() + kIcmpHeader, RequestData, RequestSize);
  const std::uint16_t checksum = Checksum(request.get(), kIcmpHeader + RequestSize);
  request[2] = static_cast<std::uint8_t>(checksum >> 8);
  request[3] = static_cast<std::uint8_t>(checksum);

  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_addr.s_addr = DestinationAddress;
  const auto start = std::chrono::steady_clock::now();
  if (::sendto(icmp->fd(), request.get(), kIcmpHeader + RequestSize, 0,
               reinterpret_cast<const sockaddr*>(&to), sizeof to) < 0) {
    SetLastError(errno == ENETUNREACH || errno == EHOSTUNREACH ? IP_DEST_NET_UNREACHABLE
                                                               : IP_GENERAL_FAILURE);
    return 0;
  }

  const auto deadline = start + std::chrono::milliseconds(Timeout);
  std::uint8_t packet[65536];
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    pollfd ready{icmp->fd(), POLLIN, 0};
    if (left.count() < 0 || ::poll(&ready, 1, static_cast<int>(left.count())) <= 0) break;
    sockaddr_in from{};
    socklen_t from_size = sizeof from;
    const ssize_t size = ::recvfrom(icmp->fd(), packet, sizeof packet, MSG_DONTWAIT,
                                    reinterpret_cast<sockaddr*>(&from), &from_size);
    if (size <= 0) continue;
    Received received;
    if (!Match(*icmp, sequence, DestinationAddress, packet, static_cast<std::size_t>(size),
               from.sin_addr.s_addr, received)) {
      continue;
    }
    auto* reply = static_cast<PICMP_ECHO_REPLY>(ReplyBuffer);
    auto* data = static_cast<std::uint8_t*>(ReplyBuffer) + sizeof(ICMP_ECHO_REPLY);
    const std::size_t room = ReplySize - sizeof(ICMP_ECHO_REPLY);
    const std::size_t copied = std::min(received.data_size, room);
    if (copied != 0) std::memcpy(data, received.data, copied);
    reply->Address = received.from;
    reply->Status = received.status;
    reply->RoundTripTime = static_cast<ULONG>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                  std::chrono::steady_clock::now() - start)
                                                  .count());
    reply->DataSize = static_cast<USHORT>(copied);
    reply->Reserved = 0;
    reply->Data = data;
    reply->Options = {received.ttl, 0, 0, 0, nullptr};
    return 1;
  }
  SetLastError(IP_REQ_TIMED_OUT);
  return 0;
}
