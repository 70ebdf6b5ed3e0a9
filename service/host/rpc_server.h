// The loopback RPC server objects of the service: the builder made before main, and the
// server it builds at service start.
#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>

#include <grpcpp/grpcpp.h>

// The RPC calls the server is running now. A stop waits for these, and only these: gRPC's own
// Shutdown(deadline) also waits for idle client connections (the application's bridge keeps
// one open), up to the whole deadline.
class CallsInProgress {
 public:
  void Begin();
  void End();
  // True once no call runs; false when `deadline` came first.
  bool WaitIdle(std::chrono::steady_clock::time_point deadline);

 private:
  std::mutex mutex_;
  std::condition_variable idle_;
  int running_ = 0;
};

struct ServerGlobals {
  // Outlives the server, whose calls report to it until they are destroyed.
  CallsInProgress Calls;
  // Exit order: the server held, if any, is deleted before the builder.
  grpc::ServerBuilder RpcServerBuilder;
  std::unique_ptr<grpc::Server> RpcServer;
};

// The process-wide server objects, made on first use (see process_objects.cpp for when).
ServerGlobals& RpcServerGlobals();

// "127.0.0.1:" and the configured service port, 50156 when the configuration has none.
std::string RpcServerAddress();

// Registers `service`, listens on `address` with the port to itself (no port sharing) and
// starts the server into globals.RpcServer, counting its calls in globals.Calls. Returns the
// bound port, 0 when the port cannot be bound.
int StartRpcServer(ServerGlobals& globals, grpc::Service& service, const std::string& address);
inline int StartRpcServer(grpc::Service& service, const std::string& address) {
  return StartRpcServer(RpcServerGlobals(), service, address);
}

// A stop gives RPC calls in progress this long, then cancels them, so a stuck call cannot hold
// the service in STOP_PENDING. Longer than the leaf stop's own 5 s limit, so that a StopVpn in
// progress still gets its answer to the caller; with the watcher's second it stays within the
// 10 s wait hint of STOP_PENDING.
inline constexpr std::chrono::milliseconds kRpcShutdownDeadline{7000};

// Shuts the server down, if one runs: at once when no call is in progress, else once the calls
// have ended or `grace` has passed (then the calls left are cancelled). Returns when the
// server's handlers have returned.
void ShutdownRpcServer(ServerGlobals& globals, std::chrono::milliseconds grace);
inline void ShutdownRpcServer() { ShutdownRpcServer(RpcServerGlobals(), kRpcShutdownDeadline); }
