// The local channel that carries controls from ControlService to a service process's
// dispatcher: a Unix stream socket under the machine root, one connection per control.
#pragma once

#include <cstdint>
#include <string>

namespace winsim::scm {

struct ControlRequest {
  std::uint32_t control = 0;
  std::uint32_t event_type = 0;
};

// Where the dispatcher of process pid listens ("@name" for an abstract socket when the
// machine root is too long for a socket path).
std::string ChannelAddress(int pid);
// A listening socket, or -1.
int ListenChannel(const std::string& address);
void RemoveChannel(const std::string& address);

enum class SendResult { kReplied, kUnreachable, kTimedOut };
// Sends one control and waits (at most timeout_ms) for the handler's return value.
SendResult SendControl(const std::string& address, const ControlRequest& request, int timeout_ms,
                       std::uint32_t* handler_result);

// Dispatcher side: reads one request from an accepted connection (bounded wait).
bool ReadControl(int connection, ControlRequest* request);
void WriteReply(int connection, std::uint32_t handler_result);

}  // namespace winsim::scm
