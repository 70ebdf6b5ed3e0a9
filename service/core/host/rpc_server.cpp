#include "rpc_server.h"

#include "config/config_file.h"

ServerGlobals& RpcServerGlobals() {
  static ServerGlobals globals;
  return globals;
}

std::string RpcServerAddress() {
  std::wstring path;
  int port = common::config::kDefaultServicePort;
  if (common::config::GetConfigFilePath(path, L"") != 0 ||
      common::config::ReadServicePort(path, &port) != 0) {
    port = common::config::kDefaultServicePort;
  }
  return "127.0.0.1:" + std::to_string(port);
}

int StartRpcServer(grpc::Service& service, const std::string& address) {
  ServerGlobals& globals = RpcServerGlobals();
  int selected_port = 0;
  globals.RpcServerBuilder.RegisterService(&service);
  // Without this a second listener could share the port and the start would look fine.
  globals.RpcServerBuilder.AddChannelArgument(GRPC_ARG_ALLOW_REUSEPORT, 0);
  globals.RpcServerBuilder.AddListeningPort(address, grpc::InsecureServerCredentials(),
                                            &selected_port);
  globals.RpcServer = globals.RpcServerBuilder.BuildAndStart();
  // A server that could not be built has bound nothing, whatever the port says.
  if (globals.RpcServer == nullptr) return 0;
  return selected_port;
}

void ShutdownRpcServer() {
  ServerGlobals& globals = RpcServerGlobals();
  if (globals.RpcServer != nullptr) {
    globals.RpcServer->Shutdown(std::chrono::system_clock::now() + kRpcShutdownDeadline);
  }
}
