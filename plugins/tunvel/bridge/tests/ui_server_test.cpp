// The bridge's call-back server: messages of the service reach the registered callbacks.
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "bridge_testing.h"
#include "process_machine.h"
#include "win/windows.h"
#include "uichannel.grpc.pb.h"
#include "winsim/testing/machine_files.h"

namespace orvane_srv::testing {
namespace {

class UiServer : public ::testing::Test {
 protected:
  void SetUp() override {
    UiEvents::Install(bridge);
    ASSERT_EQ(bridge.UiRpcInit(), 0);
    stub = OrvaneUiChannel::UiChannel::NewStub(grpc::CreateChannel(
        "127.0.0.1:" + std::to_string(library.ui_port()), grpc::InsecureChannelCredentials()));
  }
  void TearDown() override { EXPECT_EQ(bridge.UiRpcStop(), 0); }

  // One SendCommonMessage as the service makes it; `reply_ec` receives the bridge's answer.
  grpc::Status Send(int id, const std::string& message, const std::string& message2,
                    int* reply_ec = nullptr) {
    grpc::ClientContext context;
    context.set_deadline(std::chrono::system_clock::now() + std::chrono::seconds(10));
    OrvaneUiChannel::CommonRequest request;
    request.set_id(id);
    request.set_message(message);
    request.set_message2(message2);
    OrvaneUiChannel::CommonReply reply;
    grpc::Status status = stub->SendCommonMessage(&context, request, &reply);
    if (reply_ec != nullptr) *reply_ec = reply.ec();
    return status;
  }

  BridgeLibrary& library = BridgeLibrary::Instance();
  const BridgeExports& bridge = library.exports();
  std::unique_ptr<OrvaneUiChannel::UiChannel::Stub> stub;
};

TEST_F(UiServer, PingResultsAndStopsReachTheirCallbacks) {
  struct Case {
    int id;
    std::string message, message2;
  };
  const Case cases[] = {
      {1, "12", "35"},
      {1, "7", "65535"},           // an ICMP ping without a reply
      {1, "hk-02", "4294967295"},  // the engine's -1, written unsigned
      {1, "3", "0"},
      {2, "session-9", ""},
      {2, "", ""},  // a WireGuard take-down without a stored session
  };
  for (const Case& c : cases) {
    int reply_ec = -1;
    ASSERT_TRUE(Send(c.id, c.message, c.message2, &reply_ec).ok()) << c.message;
    EXPECT_EQ(reply_ec, 0) << c.message;
  }
  EXPECT_EQ(UiEvents::Pings(),
            (std::vector<PingEvent>{{"12", 35}, {"7", 65535}, {"hk-02", -1}, {"3", 0}}));
  EXPECT_EQ(UiEvents::Disconnects(), (std::vector<std::string>{"session-9", ""}));
}

TEST_F(UiServer, UnusableMessagesCallNothing) {
  struct Case {
    int id;
    std::string message2;
  };
  const Case cases[] = {{1, ""},    {1, "abc"}, {1, "-1"}, {1, "4294967296"},
                        {1, "35 "}, {0, ""},    {3, "1"},  {-1, ""}};
  for (const Case& c : cases) {
    int reply_ec = 0;
    ASSERT_TRUE(Send(c.id, "node", c.message2, &reply_ec).ok());
    EXPECT_EQ(reply_ec, ORVANE_SRV_E_INVALID_ARGUMENT) << c.id << " " << c.message2;
  }
  EXPECT_TRUE(UiEvents::Pings().empty());
  EXPECT_TRUE(UiEvents::Disconnects().empty());
}

// A C text ends at its first zero byte: the callback would see another, shorter id.
TEST_F(UiServer, AnIdHoldingAZeroByteCallsNothing) {
  const std::string cut(
      "(\0\0\0\0\0\0\0"
      "1",
      9);  // as the fuzzer found it
  int reply_ec = 0;
  ASSERT_TRUE(Send(2, cut, "", &reply_ec).ok());
  EXPECT_EQ(reply_ec, ORVANE_SRV_E_INVALID_ARGUMENT);
  ASSERT_TRUE(Send(1,
                   std::string("12\0"
                               "3",
                               4),
                   "35", &reply_ec)
                  .ok());
  EXPECT_EQ(reply_ec, ORVANE_SRV_E_INVALID_ARGUMENT);
  EXPECT_TRUE(UiEvents::Pings().empty());
  EXPECT_TRUE(UiEvents::Disconnects().empty());
}

TEST_F(UiServer, TextThatIsNotUtf8IsRefusedBeforeACallback) {
  EXPECT_EQ(Send(2, "ab\xff", "").error_code(), grpc::StatusCode::INTERNAL);
  EXPECT_EQ(Send(1, "n", "\xc3").error_code(), grpc::StatusCode::INTERNAL);
  EXPECT_TRUE(UiEvents::Pings().empty());
  EXPECT_TRUE(UiEvents::Disconnects().empty());
}

TEST_F(UiServer, WithoutARegisteredCallbackTheMessageIsAnsweredAndDropped) {
  ASSERT_EQ(bridge.RegisterCb(ORVANE_SRV_CB_VPN_DISCONNECT, nullptr), 0);
  int reply_ec = 0;
  ASSERT_TRUE(Send(2, "s", "", &reply_ec).ok());
  EXPECT_EQ(reply_ec, 1168);
  ASSERT_TRUE(Send(1, "n", "5", &reply_ec).ok());
  EXPECT_EQ(reply_ec, 0);
  EXPECT_TRUE(UiEvents::Disconnects().empty());
  EXPECT_EQ(UiEvents::Pings(), (std::vector<PingEvent>{{"n", 5}}));
}

TEST_F(UiServer, RegisterCbRefusesOtherKinds) {
  for (const int kind : {0, 3, -1}) EXPECT_EQ(bridge.RegisterCb(kind, nullptr), 87) << kind;
}

TEST_F(UiServer, InitTwiceKeepsOneServerAndStopEndsIt) {
  EXPECT_EQ(bridge.UiRpcInit(), 0);
  ASSERT_TRUE(Send(2, "once", "").ok());
  EXPECT_EQ(UiEvents::Disconnects(), (std::vector<std::string>{"once"}));

  EXPECT_EQ(bridge.UiRpcStop(), 0);
  EXPECT_EQ(Send(2, "lost", "").error_code(), grpc::StatusCode::UNAVAILABLE);
  EXPECT_EQ(bridge.UiRpcStop(), 0);  // stopping twice is harmless
  EXPECT_EQ(UiEvents::Disconnects(), (std::vector<std::string>{"once"}));
}

TEST_F(UiServer, InitFailsWhileAnotherListenerHoldsThePort) {
  ASSERT_EQ(bridge.UiRpcStop(), 0);
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  // Connections of earlier tests may linger in TIME_WAIT on the port.
  const int reuse = 1;
  ASSERT_EQ(::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse), 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<std::uint16_t>(library.ui_port()));
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(fd, 1), 0);
  EXPECT_EQ(bridge.UiRpcInit(), ORVANE_SRV_E_ADDRESS_IN_USE);
  ::close(fd);
  EXPECT_EQ(bridge.UiRpcInit(), 0);  // free again: TearDown stops it
}

// A library that removes its callbacks in its detach and is then unmapped, while several
// threads of the service keep sending: FreeLibrary must not return while one of its callbacks
// still runs (it would return into unmapped code), and none may start afterwards.
TEST_F(UiServer, AnUnloadDuringABurstWaitsForCallbacksInProgress) {
  using Attach = void (*)(OrvaneSrvRegisterCbFunc*, std::atomic<int>*, std::atomic<int>*);
  HMODULE client =
      LoadLibraryW(winsim::testing::WindowsPathOf(BRIDGE_UNLOAD_CLIENT_PATH).c_str());
  ASSERT_NE(client, nullptr);
  auto attach = reinterpret_cast<Attach>(
      reinterpret_cast<void*>(GetProcAddress(client, "UnloadClientAttach")));
  ASSERT_NE(attach, nullptr);
  std::atomic<int> entered{0};
  std::atomic<int> left{0};
  attach(bridge.RegisterCb, &entered, &left);

  std::atomic<bool> sending{true};
  std::vector<std::thread> senders;
  for (int i = 0; i < 4; ++i) {
    senders.emplace_back([&, i] {
      while (sending) Send(1 + i % 2, "burst", "7");
    });
  }
  while (entered < 40) std::this_thread::sleep_for(std::chrono::milliseconds(1));

  EXPECT_TRUE(FreeLibrary(client));
  const int entered_at_unload = entered;
  EXPECT_EQ(left.load(), entered_at_unload);  // nothing of the library runs any more
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  sending = false;
  for (std::thread& sender : senders) sender.join();
  EXPECT_EQ(entered.load(), entered_at_unload);
  int reply_ec = 0;
  ASSERT_TRUE(Send(2, "after", "", &reply_ec).ok());
  EXPECT_EQ(reply_ec, 1168);
}

// A callback may remove itself (or another) without waiting for its own call to end.
TEST_F(UiServer, ACallbackThatRemovesItselfDoesNotWaitForItself) {
  static OrvaneSrvRegisterCbFunc* register_cb = nullptr;
  static std::atomic<int> calls{0};
  register_cb = bridge.RegisterCb;
  calls = 0;
  auto remove_both = [](const char*) {
    ++calls;
    register_cb(ORVANE_SRV_CB_VPN_DISCONNECT, nullptr);
    register_cb(ORVANE_SRV_CB_PING_RESULT, nullptr);
    return 1;
  };
  ASSERT_EQ(bridge.RegisterCb(ORVANE_SRV_CB_VPN_DISCONNECT, reinterpret_cast<void*>(+remove_both)),
            0);
  int reply_ec = -1;
  ASSERT_TRUE(Send(2, "first", "", &reply_ec).ok());
  EXPECT_EQ(reply_ec, 0);
  ASSERT_TRUE(Send(2, "second", "", &reply_ec).ok());
  EXPECT_EQ(reply_ec, 1168);
  ASSERT_TRUE(Send(1, "n", "5", &reply_ec).ok());
  EXPECT_EQ(reply_ec, 1168);
  EXPECT_EQ(calls.load(), 1);
}

}  // namespace
}  // namespace orvane_srv::testing
