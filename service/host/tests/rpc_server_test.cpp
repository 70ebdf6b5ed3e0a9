// The service's RPC server stop: idle client connections do not hold it, calls in progress get
// the bounded grace, and a call that outlives the grace is cancelled.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <thread>

#include <grpcpp/grpcpp.h>
#include <gtest/gtest.h>

#include "../rpc_server.h"
#include "service_harness.h"
#include "vpnservice.grpc.pb.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// UniversalMessage answers at once; StopVpn holds its call for `hold`, or until cancelled.
class SlowService final : public OrvaneChannel::VpnService::Service {
 public:
  explicit SlowService(std::chrono::milliseconds hold) : hold_(hold) {}
  grpc::Status UniversalMessage(grpc::ServerContext*, const OrvaneChannel::CommonRequest*,
                                OrvaneChannel::CommonReply*) override {
    return grpc::Status::OK;
  }
  grpc::Status StopVpn(grpc::ServerContext* context, const google::protobuf::Empty*,
                       OrvaneChannel::CommonReply* reply) override {
    started.set_value();
    const auto until = Clock::now() + hold_;
    while (Clock::now() < until) {
      if (context->IsCancelled()) {
        cancelled = true;
        return grpc::Status::OK;
      }
      std::this_thread::sleep_for(10ms);
    }
    reply->set_ec(7);
    return grpc::Status::OK;
  }
  std::promise<void> started;
  std::atomic<bool> cancelled{false};

 private:
  std::chrono::milliseconds hold_;
};

// A client in a process of its own, as the application is. After its one call it is idle, and
// nothing in it reads the connection any more: gRPC polls a client connection only while a call
// needs it, so the server's goodbye goes unanswered. (A client in the test's own process would
// be served by the server's polling threads.) Forked before the test starts gRPC.
class IdleClientProcess {
 public:
  IdleClientProcess() {
    if (::pipe(to_child_) != 0 || ::pipe(from_child_) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) RunChild();
  }
  ~IdleClientProcess() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  IdleClientProcess(const IdleClientProcess&) = delete;
  IdleClientProcess& operator=(const IdleClientProcess&) = delete;

  // Makes the child call the server on `port`; true once the call was answered.
  bool Connect(int port) {
    char answer = 0;
    return pid_ > 0 && ::write(to_child_[1], &port, sizeof port) == sizeof port &&
           ::read(from_child_[0], &answer, 1) == 1 && answer == 1;
  }

 private:
  [[noreturn]] void RunChild() {
    int port = 0;
    char answer = 0;
    if (::read(to_child_[0], &port, sizeof port) == sizeof port) {
      auto stub = OrvaneChannel::VpnService::NewStub(grpc::CreateChannel(
          "127.0.0.1:" + std::to_string(port), grpc::InsecureChannelCredentials()));
      grpc::ClientContext context;
      context.set_deadline(std::chrono::system_clock::now() + 30s);
      OrvaneChannel::CommonReply reply;
      answer = stub->UniversalMessage(&context, OrvaneChannel::CommonRequest(), &reply).ok();
      [[maybe_unused]] const auto written = ::write(from_child_[1], &answer, 1);
      for (;;) ::pause();
    }
    ::_exit(1);
  }

  pid_t pid_ = -1;
  int to_child_[2] = {-1, -1};
  int from_child_[2] = {-1, -1};
};

class RpcServerStop : public ::testing::Test {
 protected:
  void Start(SlowService& service) {
    port_ = service_test::FreePort();
    ASSERT_EQ(StartRpcServer(globals_, service, "127.0.0.1:" + std::to_string(port_)), port_);
    // As the application's bridge: it reconnects at once when the server drops the connection.
    grpc::ChannelArguments args;
    args.SetInt(GRPC_ARG_INITIAL_RECONNECT_BACKOFF_MS, 100);
    args.SetInt(GRPC_ARG_MIN_RECONNECT_BACKOFF_MS, 100);
    args.SetInt(GRPC_ARG_MAX_RECONNECT_BACKOFF_MS, 100);
    stub_ = OrvaneChannel::VpnService::NewStub(grpc::CreateCustomChannel(
        "127.0.0.1:" + std::to_string(port_), grpc::InsecureChannelCredentials(), args));
  }
  grpc::Status Call(bool stop, OrvaneChannel::CommonReply* reply) {
    grpc::ClientContext context;
    context.set_deadline(std::chrono::system_clock::now() + 60s);
    if (stop) return stub_->StopVpn(&context, google::protobuf::Empty(), reply);
    return stub_->UniversalMessage(&context, OrvaneChannel::CommonRequest(), reply);
  }
  // How long the stop took.
  Clock::duration Shutdown(std::chrono::milliseconds grace) {
    const auto begin = Clock::now();
    ShutdownRpcServer(globals_, grace);
    return Clock::now() - begin;
  }

  int port_ = 0;
  ServerGlobals globals_;
  std::unique_ptr<OrvaneChannel::VpnService::Stub> stub_;
};

// The application's bridge keeps its channel open and idle. A stop that waits for that
// connection takes at least gRPC's own 5 s for an unanswered goodbye, whatever the grace; one
// that does not takes well under a second. The bound lies between, with room for sanitizers.
TEST_F(RpcServerStop, AnIdleClientConnectionDoesNotHoldTheStop) {
  IdleClientProcess client;
  SlowService service(0ms);
  Start(service);
  ASSERT_TRUE(client.Connect(port_));  // the connection is up, then idle

  EXPECT_LT(Shutdown(60s), 3s);
  EXPECT_FALSE(service_test::IsListening(port_));
}

TEST_F(RpcServerStop, ACallInProgressIsLetFinishWithinTheGrace) {
  SlowService service(500ms);
  Start(service);
  OrvaneChannel::CommonReply reply;
  auto call = std::async(std::launch::async, [&] { return Call(true, &reply); });
  service.started.get_future().wait();

  Shutdown(60s);
  const grpc::Status status = call.get();
  EXPECT_TRUE(status.ok()) << status.error_message();
  EXPECT_EQ(reply.ec(), 7);
  EXPECT_FALSE(service.cancelled);
}

TEST_F(RpcServerStop, ACallThatOutlivesTheGraceIsCancelled) {
  SlowService service(120s);
  Start(service);
  OrvaneChannel::CommonReply reply;
  auto call = std::async(std::launch::async, [&] { return Call(true, &reply); });
  service.started.get_future().wait();

  EXPECT_LT(Shutdown(200ms), 30s);
  EXPECT_TRUE(service.cancelled);
  EXPECT_FALSE(call.get().ok());
}

}  // namespace
