// GetIfTable over the network document, and the performance counter tests can hold.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "win/iphlp.h"
#include "win/windows.h"
#include "winsim/network.h"
#include "winsim/steady_clock.h"
#include "winsim/testing/fresh_machine.h"

namespace {

using winsim::network::Adapter;

class IfTableTest : public winsim::testing::MachineTest {};

std::vector<std::uint64_t> ReadTable(ULONG* size, BOOL order) {
  *size = 0;
  EXPECT_EQ(GetIfTable(nullptr, size, order), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  std::vector<std::uint64_t> storage(*size / 8 + 1);
  EXPECT_EQ(GetIfTable(reinterpret_cast<MIB_IFTABLE*>(storage.data()), size, order),
            static_cast<DWORD>(NO_ERROR));
  return storage;
}

TEST_F(IfTableTest, RowsCarryTypeAddressStatusAndCountersSortedOnRequest) {
  // Only the adapters this test adds, in the order it adds them.
  winsim::network::RemoveAdapter(1);
  winsim::network::RemoveAdapter(winsim::network::kDefaultEthernetIndex);
  Adapter wifi;
  wifi.index = 9;
  wifi.type = IF_TYPE_IEEE80211;
  wifi.physical_address = {0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF};
  wifi.in_octets = 0xFFFFFFF0u;
  wifi.out_octets = 12;
  Adapter loop;
  loop.index = 1;
  loop.type = IF_TYPE_SOFTWARE_LOOPBACK;
  loop.oper_status = 2;
  winsim::network::AddAdapter(wifi);
  winsim::network::AddAdapter(loop);

  ULONG size = 0;
  auto unsorted = ReadTable(&size, FALSE);
  EXPECT_GE(size, 2 * sizeof(MIB_IFROW));
  EXPECT_EQ(reinterpret_cast<MIB_IFTABLE*>(unsorted.data())->table[0].dwIndex, 9u);

  auto sorted = ReadTable(&size, TRUE);
  const MIB_IFTABLE* table = reinterpret_cast<MIB_IFTABLE*>(sorted.data());
  ASSERT_EQ(table->dwNumEntries, 2u);
  EXPECT_EQ(table->table[0].dwIndex, 1u);
  EXPECT_EQ(table->table[0].dwPhysAddrLen, 0u);
  EXPECT_EQ(table->table[0].dwOperStatus, static_cast<DWORD>(IF_OPER_STATUS_DISCONNECTED));
  const MIB_IFROW& row = table->table[1];
  EXPECT_EQ(row.dwType, static_cast<DWORD>(IF_TYPE_IEEE80211));
  EXPECT_EQ(row.dwOperStatus, static_cast<DWORD>(IF_OPER_STATUS_OPERATIONAL));
  ASSERT_EQ(row.dwPhysAddrLen, 6u);
  EXPECT_EQ(row.bPhysAddr[0], 0xAA);
  EXPECT_EQ(row.bPhysAddr[5], 0xFF);
  EXPECT_EQ(row.dwInOctets, 0xFFFFFFF0u);
  EXPECT_EQ(row.dwOutOctets, 12u);

  ASSERT_TRUE(winsim::network::SetOctetCounters(9, 5, 6));
  EXPECT_FALSE(winsim::network::SetOctetCounters(77, 5, 6));
  sorted = ReadTable(&size, TRUE);
  EXPECT_EQ(reinterpret_cast<MIB_IFTABLE*>(sorted.data())->table[1].dwInOctets, 5u);
}

TEST_F(IfTableTest, ShortBufferAndMissingSizeAreRefused) {
  Adapter eth;
  eth.index = 3;
  winsim::network::AddAdapter(eth);
  ULONG size = 8;
  std::vector<std::uint64_t> small(1);
  EXPECT_EQ(GetIfTable(reinterpret_cast<MIB_IFTABLE*>(small.data()), &size, TRUE),
            static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_GE(size, sizeof(MIB_IFTABLE));
  EXPECT_EQ(GetIfTable(nullptr, nullptr, TRUE), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST(PerformanceCounterTest, HeldCounterMovesOnlyWhenAdvanced) {
  LARGE_INTEGER frequency{};
  ASSERT_TRUE(QueryPerformanceFrequency(&frequency));
  EXPECT_EQ(frequency.QuadPart, 10000000);
  winsim::steady_clock::Hold(std::chrono::seconds(100));
  LARGE_INTEGER a{}, b{};
  QueryPerformanceCounter(&a);
  winsim::steady_clock::Advance(std::chrono::milliseconds(1500));
  QueryPerformanceCounter(&b);
  EXPECT_EQ(a.QuadPart, 1000000000);
  EXPECT_EQ(b.QuadPart - a.QuadPart, 15000000);
  winsim::steady_clock::Hold(std::nullopt);
  QueryPerformanceCounter(&a);
  QueryPerformanceCounter(&b);
  EXPECT_LE(a.QuadPart, b.QuadPart);
}

}  // namespace
