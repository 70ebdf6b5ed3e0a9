#include "ping/icmp_ping.h"

#include <plog/Log.h>

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdlib>
#include <future>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "ping/ping_threads.h"
#include "session_config/json_error.h"
#include "threadpool11/pool.h"
#include "ui_callback/ui_callback.h"
#include "win/iphlp.h"
#include "win/windows.h"

namespace Tamrel::vpn::wireguard {

namespace {

using json = nlohmann::json;

constexpr char kPayload[8] = {'P', 'i', 'n', 'g', 'D', 'a', 't', 'a'};  // no terminating zero
constexpr DWORD kReplySize = 56;  // one reply record, the payload and 8 more bytes
constexpr int kAttempts = 2;
constexpr int kWork = 0;

// Serialises the failure lines of the ping tasks.
std::mutex PingLogMutex;

// "timeout": an integral number keeps its low 32 bits, a fraction is truncated toward zero
// first. A negative one would wrap to an hour-long wait, so it takes the default.
std::uint32_t ReadTimeout(const json& value) {
  if (value.is_number_unsigned()) return static_cast<std::uint32_t>(value.get<std::uint64_t>());
  if (value.is_number_integer()) {
    const std::int64_t number = value.get<std::int64_t>();
    return number < 0 ? kDefaultPingTimeout : static_cast<std::uint32_t>(number);
  }
  if (value.is_number_float()) {
    const double truncated = std::trunc(value.get<double>());
    if (!(truncated >= 0)) return kDefaultPingTimeout;  // negative or NaN
    return static_cast<std::uint32_t>(std::fmod(truncated, 4294967296.0));
  }
  return kDefaultPingTimeout;
}

// Strictly four dotted decimals; anything else would make inet_addr answer INADDR_NONE, the
// broadcast address.
bool ParseDottedIpv4(const std::string& host, IPAddr& address) {
  in_addr parsed{};
  if (inet_pton(AF_INET, host.c_str(), &parsed) != 1) return false;
  if (parsed.s_addr == INADDR_BROADCAST) return false;
  address = parsed.s_addr;
  return true;
}

struct IcmpHandle {
  explicit IcmpHandle(HANDLE value) : handle(value) {}
  ~IcmpHandle() {
    if (handle != INVALID_HANDLE_VALUE) IcmpCloseHandle(handle);
  }
  IcmpHandle(const IcmpHandle&) = delete;
  IcmpHandle& operator=(const IcmpHandle&) = delete;
  HANDLE handle;
};

struct FreeDeleter {
  void operator()(void* block) const { std::free(block); }
};

// ERROR_SHUTDOWN_IN_PROGRESS: the service is stopping and starts no more measurements.
constexpr int kStopping = 1115;

// The measuring thread: its ticket goes only after its last line is logged.
void RunPingThread(::vpn::ping::PingThreads::Ticket ticket, std::map<int, std::string> nodes,
                   std::uint32_t timeout) {
  ThreadProcPingNode(std::move(nodes), timeout);
  ticket.Release();
}

bool Stopping() { return ::vpn::ping::PingThreads::Instance().Stopping(); }

}  // namespace

bool ReadIcmpPingRequest(const std::string& text, IcmpPingRequest& out, std::string& error) {
  IcmpPingRequest read;
  try {
    const json request = json::parse(text);
    if (request.is_object() && request.contains("nodes") && request["nodes"].is_array()) {
      for (const json& node : request["nodes"]) {
        if (!node.is_object() || !node.contains("host") || !node.contains("id")) continue;
        const int id = std::stoi(node["id"].get<std::string>());
        read.nodes.emplace(id, node["host"].get<std::string>());  // the first of an id wins
      }
    }
    if (request.is_object() && request.contains("timeout"))
      read.timeout = ReadTimeout(request["timeout"]);
  } catch (const json::exception& json_error) {
    error = ::vpn::DescribeJsonError(json_error);
    return false;
  } catch (const std::invalid_argument&) {  // std::stoi found no digits
    error = "invalid stoi argument";
    return false;
  } catch (const std::out_of_range&) {  // std::stoi: beyond the 32-bit range
    error = "stoi argument out of range";
    return false;
  }
  out = std::move(read);
  return true;
}

int WireGuardPingNodes(std::string text) {
  IcmpPingRequest request;
  std::string error;
  if (!ReadIcmpPingRequest(text, request, error)) {
    PLOG_ERROR << "exception: " << error;
    return ERROR_INVALID_PARAMETER;
  }
  ::vpn::ping::PingThreads::Ticket ticket = ::vpn::ping::PingThreads::Instance().Enter();
  if (!ticket) {
    PLOG_ERROR << "service stopping, no ping started";
    return kStopping;
  }
  try {
    std::thread(RunPingThread, std::move(ticket), std::move(request.nodes), request.timeout)
        .detach();
  } catch (const std::system_error& thread_error) {
    PLOG_ERROR << "system error: " << thread_error.code().value();
    return ERROR_OUTOFMEMORY;
  }
  return 0;
}

void ThreadProcPingNode(std::map<int, std::string> nodes, std::uint32_t timeout) {
  if (nodes.size() == 1) {
    TaskPingNode(nodes.begin()->first, nodes.begin()->second, timeout);
  } else {
    try {
      threadpool11::pool workers;
      std::vector<std::future<void>> done;
      done.reserve(nodes.size());
      for (const auto& [id, host] : nodes) {
        done.push_back(workers.submit_work(
            kWork, [id = id, host = host, timeout] { TaskPingNode(id, host, timeout); }));
      }
      for (std::future<void>& future : done) future.wait();
    } catch (const std::exception& error) {
      PLOG_ERROR << "worker pool failed: " << error.what();
    }
  }
  PLOG_INFO << "task over";
}

void TaskPingNode(int id, std::string host, std::uint32_t timeout) {
  const IcmpHandle icmp(IcmpCreateFile());
  if (icmp.handle == INVALID_HANDLE_VALUE) {
    PLOG_ERROR << "Unable to open handle.";
    return;
  }
  IPAddr address = 0;
  const bool dotted = ParseDottedIpv4(host, address);
  const std::unique_ptr<void, FreeDeleter> reply(std::malloc(kReplySize));
  if (!reply) {
    PLOG_ERROR << "Unable to allocate memory";
    return;
  }
  unsigned result = kNoAnswer;
  // A stopping service neither sends another echo nor reports: the process is ending.
  for (int attempt = 0; dotted && attempt < kAttempts && !Stopping(); ++attempt) {
    const DWORD replies = IcmpSendEcho(icmp.handle, address, const_cast<char*>(kPayload),
                                       sizeof kPayload, nullptr, reply.get(), kReplySize, timeout);
    const DWORD error = replies == 0 ? GetLastError() : 0;
    std::lock_guard<std::mutex> lock(PingLogMutex);
    const auto* echo = static_cast<const ICMP_ECHO_REPLY*>(reply.get());
    if (replies != 0 && echo->Status == IP_SUCCESS) {
      result = echo->RoundTripTime;
      break;
    }
    if (replies != 0) {
      PLOG_ERROR << "Ping failed with status: " << echo->Status;
    } else {
      PLOG_ERROR << "IcmpSendEcho failed ec: " << error;
    }
  }
  if (Stopping()) return;
  CbPing(std::to_string(id).c_str(), static_cast<int>(result));
}

void CbPing(const char* id, int value) {
  const int status = SendPingResult(id, value);
  if (status != 0) PLOG_ERROR << "send data to UI fail" << status;
}

}  // namespace Tamrel::vpn::wireguard
