#include "rpc_server.h"

#include <vector>

#include <grpcpp/support/server_interceptor.h>

#include "config/config_file.h"

namespace {

// Lives as long as its call: made when the call is matched to a method, destroyed after the
// handler has returned and the status was sent.
class CallCounter final : public grpc::experimental::Interceptor {
 public:
  explicit CallCounter(CallsInProgress& calls) : calls_(calls) { calls_.Begin(); }
  ~CallCounter() override { calls_.End(); }
  CallCounter(const CallCounter&) = delete;
  CallCounter& operator=(const CallCounter&) = delete;

  void Intercept(grpc::experimental::InterceptorBatchMethods* methods) override {
    methods->Proceed();
  }

 private:
  CallsInProgress& calls_;
};

class CallCounterFactory final : public grpc::experimental::ServerInterceptorFactoryInterface {
 public:
  explicit CallCounterFactory(CallsInProgress& calls) : calls_(calls) {}
  grpc::experimental::Interceptor* CreateServerInterceptor(
      grpc::experimental::ServerRpcInfo*) override {
    return new CallCounter(calls_);
  }

 private:
  CallsInProgress& calls_;
};

}  // namespace

void CallsInProgress::Begin() {
  std::lock_guard<std::mutex> hold(mutex_);
  ++running_;
}

void CallsInProgress::End() {
  std::lock_guard<std::mutex> hold(mutex_);
  if (--running_ == 0) idle_.notify_all();
}

bool CallsInProgress::WaitIdle(std::chrono::steady_clock::time_point deadline) {
  std::unique_lock<std::mutex> hold(mutex_);
  return idle_.wait_until(hold, deadline, [&] { return running_ == 0; });
}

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

int StartRpcServer(ServerGlobals& globals, grpc::Service& service, const std::string& address) {
  int selected_port = 0;
  globals.RpcServerBuilder.RegisterService(&service);
  // Without this a second listener could share the port and the start would look fine.
  globals.RpcServerBuilder.AddChannelArgument(GRPC_ARG_ALLOW_REUSEPORT, 0);
  globals.RpcServerBuilder.AddListeningPort(address, grpc::InsecureServerCredentials(),
                                            &selected_port);
  std::vector<std::unique_ptr<grpc::experimental::ServerInterceptorFactoryInterface>> counters;
  counters.push_back(std::make_unique<CallCounterFactory>(globals.Calls));
  globals.RpcServerBuilder.experimental().SetInterceptorCreators(std::move(counters));
  globals.RpcServer = globals.RpcServerBuilder.BuildAndStart();
  // A server that could not be built has bound nothing, whatever the port says.
  if (globals.RpcServer == nullptr) return 0;
  return selected_port;
}

void ShutdownRpcServer(ServerGlobals& globals, std::chrono::milliseconds grace) {
  if (globals.RpcServer == nullptr) return;
  globals.Calls.WaitIdle(std::chrono::steady_clock::now() + grace);
  // A deadline already past: no wait for idle connections; calls still running (a stuck one,
  // or one that came during the wait) are cancelled, and Shutdown returns once their handlers
  // have returned.
  globals.RpcServer->Shutdown(std::chrono::system_clock::now());
}
