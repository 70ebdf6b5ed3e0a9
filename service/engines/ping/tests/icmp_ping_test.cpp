#include <sys/resource.h>

#include <gtest/gtest.h>
#include <grpcpp/grpcpp.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "ping/icmp_ping.h"
#include "rpc_test_support.h"
#include "ui_callback/ui_callback.h"
#include "uichannel.grpc.pb.h"
#include "win/iphlp.h"
#include "winsim/testing/network_namespace.h"

namespace {

using namespace std::chrono_literals;
using rpc_testing::LogCapture;
using Tamrel::vpn::wireguard::IcmpPingRequest;
using Tamrel::vpn::wireguard::ReadIcmpPingRequest;
using Tamrel::vpn::wireguard::WireGuardPingNodes;

constexpr unsigned kNoAnswer = 65535;

int FreePort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t size = sizeof address;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
  ::close(fd);
  return ntohs(address.sin_port);
}

// The user interface's end of the call-back channel, recording ping results.
class RecordingUi final : public OrvaneUiChannel::UiChannel::Service {
 public:
  RecordingUi() : port_(FreePort()) {
    grpc::ServerBuilder builder;
    builder.AddListeningPort("127.0.0.1:" + std::to_string(port_),
                             grpc::InsecureServerCredentials());
    builder.RegisterService(this);
    server_ = builder.BuildAndStart();
    CreateUiChannelOnPort(port_);
  }
  ~RecordingUi() override {
    UiChannelGlobalsExit();
    server_->Shutdown();
  }

  grpc::Status SendCommonMessage(grpc::ServerContext*, const OrvaneUiChannel::CommonRequest* r,
                                 OrvaneUiChannel::CommonReply*) override {
    std::lock_guard<std::mutex> lock(mutex_);
    EXPECT_EQ(r->id(), 1);
    results_.emplace(r->message(), std::stoul(r->message2()));
    ++count_;
    arrived_.notify_all();
    return grpc::Status::OK;
  }

  // Waits until `count` results have come (or `limit` passed) and answers them by node id.
  std::multimap<std::string, unsigned long> WaitFor(std::size_t count,
                                                    std::chrono::milliseconds limit = 60s) {
    std::unique_lock<std::mutex> lock(mutex_);
    arrived_.wait_for(lock, limit, [&] { return count_ >= count; });
    return results_;
  }

 private:
  int port_;
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::multimap<std::string, unsigned long> results_;
  std::size_t count_ = 0;
  std::unique_ptr<grpc::Server> server_;
};

std::string Request(const std::vector<std::pair<std::string, std::string>>& nodes,
                    const nlohmann::json& timeout = nullptr) {
  nlohmann::json request = {{"nodes", nlohmann::json::array()}};
  for (const auto& [id, host] : nodes)
    request["nodes"].push_back({{"id", id}, {"host", host}, {"protocolType", 1}});
  if (!timeout.is_null()) request["timeout"] = timeout;
  return request.dump();
}

bool HaveIcmp() {
  const HANDLE handle = IcmpCreateFile();
  if (handle == INVALID_HANDLE_VALUE) return false;
  IcmpCloseHandle(handle);
  return true;
}

class IcmpPing : public ::testing::Test {
 protected:
  void SetUp() override { LogCapture::Instance().Clear(); }
  // The measuring thread is detached; its last line says it is done with everything the
  // process tears down at exit.
  void TearDown() override {
    if (!started_) return;
    for (int i = 0; i < 3000 && !log().Has("task over"); ++i) std::this_thread::sleep_for(20ms);
    EXPECT_TRUE(log().Has("task over"));
  }
  int Start(const std::string& text) {
    started_ = true;
    return WireGuardPingNodes(text);
  }
  LogCapture& log() { return LogCapture::Instance(); }

 private:
  bool started_ = false;
};

TEST_F(IcmpPing, RequestReadsIdsAsIntegersAndTheFirstNodeOfAnIdWins) {
  IcmpPingRequest request;
  std::string error;
  ASSERT_TRUE(ReadIcmpPingRequest(
      R"({"nodes":[{"id":"007","host":"127.0.0.7"},{"id":" 12abc","host":"127.0.0.12"},
                   {"id":"7","host":"127.0.0.70"},{"id":"-3","host":"127.0.0.3"},
                   {"host":"no id"},{"id":"5"},42],"timeout":250})",
      request, error));
  EXPECT_EQ(request.nodes,
            (std::map<int, std::string>{{-3, "127.0.0.3"}, {7, "127.0.0.7"}, {12, "127.0.0.12"}}));
  EXPECT_EQ(request.timeout, 250u);
}

TEST_F(IcmpPing, TimeoutFollowsTheIntegerRulesAndANegativeOneTakesTheDefault) {
  const struct {
    const char* timeout;
    std::uint32_t expected;
  } cases[] = {
      {"250", 250},       {"250.9", 250},  {"4294967296", 0}, {"4294967297", 1},
      {"-1", 65535},      {"-0.5", 0},     {"-250.5", 65535}, {"true", 65535},
      {"\"100\"", 65535}, {"null", 65535}, {"1e300", 0},
  };
  for (const auto& c : cases) {
    IcmpPingRequest request;
    std::string error;
    ASSERT_TRUE(ReadIcmpPingRequest(std::string(R"({"nodes":[],"timeout":)") + c.timeout + "}",
                                    request, error))
        << c.timeout;
    EXPECT_EQ(request.timeout, c.expected) << c.timeout;
  }
  IcmpPingRequest request;
  std::string error;
  ASSERT_TRUE(ReadIcmpPingRequest(R"({"nodes":[]})", request, error));
  EXPECT_EQ(request.timeout, 65535u);
}

TEST_F(IcmpPing, UnusableRequestsAnswer87WithTheConversionsOwnTextAndMeasureNothing) {
  const struct {
    const char* text;
    const char* error;
  } cases[] = {
      {R"({"nodes":[{"id":"abc","host":"127.0.0.1"}]})", "exception: invalid stoi argument"},
      {R"({"nodes":[{"id":"99999999999","host":"127.0.0.1"}]})",
       "exception: stoi argument out of range"},
      {R"({"nodes":[{"id":"-2147483649","host":"127.0.0.1"}]})",
       "exception: stoi argument out of range"},
      {R"({"nodes":[{"id":7,"host":"127.0.0.1"}]})", "exception: type_error.302"},
      {R"({"nodes":[{"id":"7","host":2130706433}]})", "exception: type_error.302"},
      {R"({"nodes":[)", "exception: parse_error.101"},
  };
  for (const auto& c : cases) {
    log().Clear();
    EXPECT_EQ(WireGuardPingNodes(c.text), 87) << c.text;
    EXPECT_TRUE(log().Has(c.error)) << c.text;
  }
}

TEST_F(IcmpPing, RequestWithoutNodesStartsAndEndsWithoutMessages) {
  RecordingUi ui;
  for (const char* text : {"[1]", R"({"timeout":5})", R"({"nodes":[]})"}) {
    log().Clear();
    EXPECT_EQ(WireGuardPingNodes(text), 0);
    for (int i = 0; i < 100 && !log().Has("task over"); ++i) std::this_thread::sleep_for(20ms);
    EXPECT_TRUE(log().Has("task over")) << text;
  }
  EXPECT_TRUE(ui.WaitFor(1, 200ms).empty());
}

TEST_F(IcmpPing, LoopbackNodesAreEachReportedOnceWithTheirRoundTrip) {
  if (!HaveIcmp()) GTEST_SKIP() << "no ICMP socket on this machine";
  RecordingUi ui;
  std::vector<std::pair<std::string, std::string>> nodes;
  for (int i = 1; i <= 40; ++i)
    nodes.push_back({std::to_string(i), "127.0.1." + std::to_string(i)});
  nodes.push_back({"0040", "127.0.9.9"});  // same id as 40: not measured
  ASSERT_EQ(Start(Request(nodes, 2000)), 0);
  const auto results = ui.WaitFor(40);
  ASSERT_EQ(results.size(), 40u);
  for (int i = 1; i <= 40; ++i) {
    ASSERT_EQ(results.count(std::to_string(i)), 1u) << i;
    EXPECT_LT(results.find(std::to_string(i))->second, 2000u) << i;
  }
  EXPECT_TRUE(ui.WaitFor(41, 300ms).size() == 40u);
}

TEST_F(IcmpPing, OneNodeIsMeasuredAndReportedWithItsDecimalId) {
  if (!HaveIcmp()) GTEST_SKIP() << "no ICMP socket on this machine";
  RecordingUi ui;
  ASSERT_EQ(Start(Request({{"007", "127.0.0.1"}})), 0);
  const auto results = ui.WaitFor(1);
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results.begin()->first, "7");
  EXPECT_LT(results.begin()->second, kNoAnswer);
}

// inet_addr would turn every one of these into 255.255.255.255 (or a guess); none is sent.
TEST_F(IcmpPing, HostsThatAreNotDottedAddressesAreReportedUnansweredWithoutWaiting) {
  RecordingUi ui;
  const auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(Start(Request({{"1", "localhost"},
                           {"2", "127.1"},
                           {"3", "0x7f.0.0.1"},
                           {"4", "255.255.255.255"},
                           {"5", " 127.0.0.1"},
                           {"6", ""}},
                          600000)),
            0);
  const auto results = ui.WaitFor(6);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 60s);  // not two 600 s time-outs
  ASSERT_EQ(results.size(), 6u);
  for (const auto& [id, value] : results) EXPECT_EQ(value, kNoAnswer) << id;
  EXPECT_FALSE(log().Has("IcmpSendEcho failed"));
}

// In a namespace of the test's own whose kernel ignores echo requests: every node gets two
// attempts of one time-out each, 16 nodes at a time, so 20 nodes take two waves, not twenty.
TEST_F(IcmpPing, SilentNodesAreReportedUnansweredAfterTwoTimeOutsSixteenAtATime) {
  std::string why;
  if (!winsim::testing::EnterOwnNetworkNamespace(why)) GTEST_SKIP() << why;
  ASSERT_TRUE(winsim::testing::IgnoreEchoRequests());
  RecordingUi ui;
  constexpr int kNodes = 20;
  // Long enough that the waits, not the sanitizers' slower UI calls, decide the time taken.
  constexpr auto kTimeout = 1000ms;
  std::vector<std::pair<std::string, std::string>> nodes;
  for (int i = 0; i < kNodes; ++i)
    nodes.push_back({std::to_string(i), "127.0.2." + std::to_string(i + 1)});
  const auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(Start(Request(nodes, kTimeout.count())), 0);
  const auto results = ui.WaitFor(kNodes);
  const auto took = std::chrono::steady_clock::now() - start;
  ASSERT_EQ(results.size(), static_cast<std::size_t>(kNodes));
  for (const auto& [id, value] : results) EXPECT_EQ(value, kNoAnswer) << id;
  EXPECT_GE(took, 2 * 2 * kTimeout - 50ms);  // two waves of two attempts
  EXPECT_LT(took, kNodes * kTimeout);        // half of one node after the other (20 x 2)
  EXPECT_TRUE(log().Has("IcmpSendEcho failed ec: 11010"));
}

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
// Answers WireGuardPingNodes' code with no room left in the address space for a thread's stack.
int PingWithoutRoomForAThread() {
  std::ifstream statm("/proc/self/statm");
  unsigned long pages = 0;
  statm >> pages;
  const rlim_t now = pages * static_cast<rlim_t>(::sysconf(_SC_PAGESIZE));
  const rlimit limit{now + (2u << 20), now + (2u << 20)};  // 2 MiB: less than one stack
  if (::setrlimit(RLIMIT_AS, &limit) != 0) return -1;
  return WireGuardPingNodes(R"({"nodes":[{"id":"1","host":"127.0.0.1"}]})");
}
#endif

// A measuring thread that cannot be made is an error code for the caller, not a crash.
TEST(IcmpPingDeathTest, ThreadThatCannotBeMadeAnswers14) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizers need address space of their own";
#else
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(std::_Exit(PingWithoutRoomForAThread() == 14 ? 0 : 1), ::testing::ExitedWithCode(0),
              "");
#endif
}

}  // namespace
