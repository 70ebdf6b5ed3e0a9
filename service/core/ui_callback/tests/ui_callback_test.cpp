// The service's call-back client against the real bridge, a user interface that restarts, and
// one that hangs.
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "bridge_testing.h"
#include "process_machine.h"
#include "ui_callback/ui_callback.h"
#include "uichannel.grpc.pb.h"

namespace {

using orvane_srv::testing::BridgeExports;
using orvane_srv::testing::BridgeLibrary;
using orvane_srv::testing::FreeLoopbackPort;
using orvane_srv::testing::PingEvent;
using orvane_srv::testing::UiEvents;

constexpr int kOk = 0;
constexpr int kDeadlineExceeded = 4;
constexpr int kFailedPrecondition = 9;
constexpr int kUnavailable = 14;

class UiCallback : public ::testing::Test {
 protected:
  void SetUp() override {
    UiEvents::Install(bridge);
    ASSERT_EQ(bridge.UiRpcInit(), 0);
    CreateUiChannelOnPort(library.ui_port());
  }
  void TearDown() override {
    UiChannelGlobalsExit();
    EXPECT_EQ(bridge.UiRpcStop(), 0);
  }

  BridgeLibrary& library = BridgeLibrary::Instance();
  const BridgeExports& bridge = library.exports();
};

TEST_F(UiCallback, PingResultsAndStopsReachTheBridgesCallbacks) {
  EXPECT_EQ(SendPingResult("hk-02", 35), kOk);     // leaf: the engine's tag and value
  EXPECT_EQ(SendPingResult("hk-03", -1), kOk);     // leaf: -1 travels as 4294967295
  EXPECT_EQ(SendPingResult("7", 65535), kOk);      // ICMP: no reply
  EXPECT_EQ(SendTunnelStopped("session-1"), kOk);  // leaf tunnel ended
  EXPECT_EQ(SendTunnelStopped(""), kOk);           // WireGuard take-down without a session
  EXPECT_EQ(SendUiMessage(kUiMessagePingResult, "9", "12"), kOk);

  EXPECT_EQ(UiEvents::Pings(),
            (std::vector<PingEvent>{{"hk-02", 35}, {"hk-03", -1}, {"7", 65535}, {"9", 12}}));
  EXPECT_EQ(UiEvents::Disconnects(), (std::vector<std::string>{"session-1", ""}));
}

// What the service puts on the wire, seen by a recording user interface.
class RecordingUi final : public OrvaneUiChannel::UiChannel::Service {
 public:
  explicit RecordingUi(int port) {
    grpc::ServerBuilder builder;
    builder.AddListeningPort("127.0.0.1:" + std::to_string(port),
                             grpc::InsecureServerCredentials());
    builder.RegisterService(this);
    server_ = builder.BuildAndStart();
  }
  ~RecordingUi() override { server_->Shutdown(); }

  grpc::Status SendCommonMessage(grpc::ServerContext*, const OrvaneUiChannel::CommonRequest* r,
                                 OrvaneUiChannel::CommonReply*) override {
    std::lock_guard lock(mutex_);
    received_.push_back(std::to_string(r->id()) + "|" + r->message() + "|" + r->message2());
    return grpc::Status::OK;
  }
  std::vector<std::string> received() {
    std::lock_guard lock(mutex_);
    return received_;
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> received_;
  std::unique_ptr<grpc::Server> server_;
};

TEST(UiCallbackWire, SendersPutTheDocumentedContentsIn) {
  const int port = FreeLoopbackPort();
  RecordingUi ui(port);
  CreateUiChannelOnPort(port);
  EXPECT_EQ(SendPingResult("4", -1), kOk);
  EXPECT_EQ(SendPingResult("7", 65535), kOk);
  EXPECT_EQ(SendTunnelStopped("abc"), kOk);
  UiChannelGlobalsExit();
  EXPECT_EQ(ui.received(), (std::vector<std::string>{"1|4|4294967295", "1|7|65535", "2|abc|"}));
}

TEST_F(UiCallback, AUserInterfaceThatRestartsGetsEventsAgainWithinAboutASecond) {
  ASSERT_EQ(SendTunnelStopped("before"), kOk);
  ASSERT_EQ(bridge.UiRpcStop(), 0);
  // Events sent while the user interface is away are lost, and each failure would lengthen
  // gRPC's default back-off; ours stays at about a second.
  for (int i = 0; i < 15; ++i) {
    EXPECT_EQ(SendTunnelStopped("lost"), kUnavailable);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  ASSERT_EQ(bridge.UiRpcInit(), 0);
  // With the default back-off, the reconnect after this outage would come seconds later.
  int attempts = 0;
  while (SendTunnelStopped("after") != kOk && ++attempts < 20)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_LT(attempts, 20) << "no event reached the restarted user interface within 2 s";
  const std::vector<std::string> got = UiEvents::Disconnects();
  ASSERT_FALSE(got.empty());
  EXPECT_EQ(got.front(), "before");
  EXPECT_EQ(got.back(), "after");
}

// A user interface that accepts calls and never answers them.
class HungUi final : public OrvaneUiChannel::UiChannel::Service {
 public:
  explicit HungUi(int port) {
    grpc::ServerBuilder builder;
    builder.AddListeningPort("127.0.0.1:" + std::to_string(port),
                             grpc::InsecureServerCredentials());
    builder.RegisterService(this);
    server_ = builder.BuildAndStart();
  }
  ~HungUi() override {
    {
      std::lock_guard lock(mutex_);
      released_ = true;
    }
    released_changed_.notify_all();
    server_->Shutdown();
  }
  grpc::Status SendCommonMessage(grpc::ServerContext*, const OrvaneUiChannel::CommonRequest*,
                                 OrvaneUiChannel::CommonReply*) override {
    std::unique_lock lock(mutex_);
    ++calls_;
    released_changed_.wait(lock, [&] { return released_; });
    return grpc::Status::OK;
  }
  int calls() {
    std::lock_guard lock(mutex_);
    return calls_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable released_changed_;
  bool released_ = false;
  int calls_ = 0;
  std::unique_ptr<grpc::Server> server_;
};

TEST(UiCallbackDeadline, AHungUserInterfaceDoesNotHoldTheSender) {
  const int port = FreeLoopbackPort();
  HungUi ui(port);
  CreateUiChannelOnPort(port);
  // Several senders at once, as the ping threads are; each ends at its own deadline.
  std::vector<int> results(3, -1);
  std::vector<std::thread> senders;
  for (int i = 0; i < 3; ++i)
    senders.emplace_back([&results, i] { results[i] = SendPingResult(std::to_string(i), i); });
  for (std::thread& sender : senders) sender.join();
  EXPECT_EQ(results, (std::vector<int>(3, kDeadlineExceeded)));
  EXPECT_EQ(ui.calls(), 3);
  UiChannelGlobalsExit();
}

// Nobody listens: the call fails with UNAVAILABLE at the refused connection, well before the
// call's deadline (a call that waited for the user interface would end there instead).
TEST(UiCallbackDeadline, AUserInterfaceThatIsGoneFailsAtOnce) {
  CreateUiChannelOnPort(FreeLoopbackPort());
  const auto begin = std::chrono::steady_clock::now();
  EXPECT_EQ(SendTunnelStopped("s"), kUnavailable);
  EXPECT_LT(std::chrono::steady_clock::now() - begin, kUiCallDeadline / 2);
  UiChannelGlobalsExit();
}

TEST(UiCallbackGlobals, WithoutAChannelNothingIsSent) {
  UiChannelGlobalsExit();
  EXPECT_EQ(SendUiMessage(kUiMessageTunnelStopped, "s", ""), kFailedPrecondition);
}

// Whether a channel exists shows in what a send answers: 9 (no channel) or a real call's code.
TEST(UiCallbackGlobals, InitMakesTheChannelOnceAndExitReleasesIt) {
  UiChannelGlobalsExit();
  ASSERT_EQ(SendTunnelStopped("s"), kFailedPrecondition);

  UiChannelGlobalsInit();  // the channel to the configured (here the default) UI port
  EXPECT_NE(SendTunnelStopped("s"), kFailedPrecondition);

  UiChannelGlobalsExit();
  EXPECT_EQ(SendTunnelStopped("s"), kFailedPrecondition);
  UiChannelGlobalsInit();  // once per process: nothing is made again
  EXPECT_EQ(SendTunnelStopped("s"), kFailedPrecondition);
}

}  // namespace
