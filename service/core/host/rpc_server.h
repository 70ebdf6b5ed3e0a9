// The loopback RPC server objects of the service: the builder made before main, and the
// server it builds at service start.
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include <grpcpp/grpcpp.h>

struct ServerGlobals {
  // Exit order: the server held, if any, is deleted before the builder.
  grpc::ServerBuilder RpcServerBuilder;
  std::unique_ptr<grpc::Server> RpcServer;
};

// The process-wide server objects, made on first use (see process_objects.cpp for when).
ServerGlobals& RpcServerGlobals();

// "127.0.0.1:" and the configured service port, 50156 when the configuration has none.
std::string RpcServerAddress();

// Registers `service`, listens on `address` with the port to itself (no port sharing) and
// starts the server into RpcServerGlobals().RpcServer. Returns the bound port, 0 when the
// port cannot be bound.
int StartRpcServer(grpc::Service& service, const std::string& address);

// A stop waits this long for RPC calls in progress, then cancels them, so a stuck call cannot
// hold the service in STOP_PENDING.
inline constexpr std::chrono::seconds kRpcShutdownDeadline{5};

// Shuts the server down, if one runs, within kRpcShutdownDeadline.
void ShutdownRpcServer();
