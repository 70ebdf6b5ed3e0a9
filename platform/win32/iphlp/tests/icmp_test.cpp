#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>

#include "win/iphlp.h"
#include "win/windows.h"
#include "winsim/kernel_objects.h"
#include "winsim/testing/network_namespace.h"

namespace {

constexpr char kPayload[] = "PingData";
constexpr WORD kPayloadSize = 8;
// One reply record, the payload and room for an ICMP error message, as the documentation asks.
constexpr DWORD kReplySize = sizeof(ICMP_ECHO_REPLY) + kPayloadSize + 8;

IPAddr Address(const char* dotted) {
  in_addr address{};
  EXPECT_EQ(inet_pton(AF_INET, dotted, &address), 1);
  return address.s_addr;
}

class Icmp : public ::testing::Test {
 protected:
  void SetUp() override {
    handles_before_ = winsim::OpenKernelHandleCount();
    handle_ = IcmpCreateFile();
    if (handle_ == INVALID_HANDLE_VALUE) {
      GTEST_SKIP() << "no ICMP socket on this machine (error " << GetLastError() << ")";
    }
  }
  void TearDown() override {
    if (handle_ != INVALID_HANDLE_VALUE) {
      EXPECT_TRUE(IcmpCloseHandle(handle_));
    }
    EXPECT_EQ(winsim::OpenKernelHandleCount(), handles_before_);
  }

  DWORD Echo(IPAddr to, void* reply, DWORD reply_size, DWORD timeout_ms = 1000) {
    return IcmpSendEcho(handle_, to, const_cast<char*>(kPayload), kPayloadSize, nullptr, reply,
                        reply_size, timeout_ms);
  }

  HANDLE handle_ = INVALID_HANDLE_VALUE;
  std::size_t handles_before_ = 0;
};

TEST(IcmpLayout, EchoReplyRecordHasTheWindowsSize) {
  // 64-bit Windows: 16 bytes of numbers, the data pointer, the option record with its pointer.
  EXPECT_EQ(sizeof(ICMP_ECHO_REPLY), 40u);
  EXPECT_EQ(kReplySize, 56u);
}

TEST_F(Icmp, LoopbackAnswersWithOneReplyCarryingThePayload) {
  for (const char* host : {"127.0.0.1", "127.0.0.53", "127.10.20.30"}) {
    alignas(8) unsigned char buffer[kReplySize];
    std::memset(buffer, 0xCC, sizeof buffer);
    ASSERT_EQ(Echo(Address(host), buffer, sizeof buffer), 1u) << host << " " << GetLastError();
    const auto* reply = reinterpret_cast<const ICMP_ECHO_REPLY*>(buffer);
    EXPECT_EQ(reply->Status, static_cast<ULONG>(IP_SUCCESS));
    EXPECT_EQ(reply->Address, Address(host));
    EXPECT_LT(reply->RoundTripTime, 1000u);
    ASSERT_EQ(reply->DataSize, kPayloadSize);
    EXPECT_EQ(reply->Data, buffer + sizeof(ICMP_ECHO_REPLY));  // the data follows the record
    EXPECT_EQ(std::memcmp(reply->Data, kPayload, kPayloadSize), 0);
  }
}

TEST_F(Icmp, RepeatedEchoesOnOneHandleEachGetTheirOwnReply) {
  alignas(8) unsigned char buffer[kReplySize];
  for (int i = 0; i < 20; ++i) ASSERT_EQ(Echo(Address("127.0.0.1"), buffer, sizeof buffer), 1u);
}

TEST_F(Icmp, ReplyBufferBelowTheDocumentedMinimumIsRefused) {
  alignas(8) unsigned char buffer[kReplySize];
  const struct {
    DWORD size;
    DWORD error;
  } cases[] = {
      {kReplySize - 1, ERROR_INSUFFICIENT_BUFFER},  // no room for the error
      {sizeof(ICMP_ECHO_REPLY) + kPayloadSize, ERROR_INSUFFICIENT_BUFFER},
      {sizeof(ICMP_ECHO_REPLY) - 1, ERROR_INVALID_PARAMETER},  // not even one record
      {0, ERROR_INVALID_PARAMETER},
  };
  for (const auto& c : cases) {
    SetLastError(0);
    EXPECT_EQ(Echo(Address("127.0.0.1"), buffer, c.size), 0u) << c.size;
    EXPECT_EQ(GetLastError(), c.error) << c.size;
  }
}

TEST_F(Icmp, HandlesThatAreNotIcmpHandlesAreRefused) {
  alignas(8) unsigned char buffer[kReplySize];
  const HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  for (HANDLE wrong : {static_cast<HANDLE>(nullptr), INVALID_HANDLE_VALUE, event}) {
    SetLastError(0);
    EXPECT_EQ(IcmpSendEcho(wrong, Address("127.0.0.1"), const_cast<char*>(kPayload), kPayloadSize,
                           nullptr, buffer, sizeof buffer, 100),
              0u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  }
  EXPECT_FALSE(IcmpCloseHandle(event));
  EXPECT_TRUE(CloseHandle(event));
}

TEST(IcmpHandle, ClosedHandleCannotBeClosedAgain) {
  const HANDLE handle = IcmpCreateFile();
  if (handle == INVALID_HANDLE_VALUE) GTEST_SKIP() << "no ICMP socket on this machine";
  EXPECT_TRUE(IcmpCloseHandle(handle));
  EXPECT_FALSE(IcmpCloseHandle(handle));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

// In a namespace of the test's own whose kernel ignores echo requests: nothing answers, so the
// call ends after its time-out with IP_REQ_TIMED_OUT.
TEST(IcmpSilent, UnansweredEchoTimesOutWithIpReqTimedOut) {
  std::string why;
  if (!winsim::testing::EnterOwnNetworkNamespace(why)) GTEST_SKIP() << why;
  ASSERT_TRUE(winsim::testing::IgnoreEchoRequests());
  const HANDLE handle = IcmpCreateFile();
  ASSERT_NE(handle, INVALID_HANDLE_VALUE);
  alignas(8) unsigned char buffer[kReplySize];
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(IcmpSendEcho(handle, Address("127.0.0.1"), const_cast<char*>(kPayload), kPayloadSize,
                         nullptr, buffer, sizeof buffer, 300),
            0u);
  const auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(IP_REQ_TIMED_OUT));
  EXPECT_GE(waited, std::chrono::milliseconds(290));
  EXPECT_TRUE(IcmpCloseHandle(handle));
}

}  // namespace
