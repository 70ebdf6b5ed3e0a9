// UuidCreate, StringFromGUID2, application ids and GetAdaptersAddresses.
#include <arpa/inet.h>

#include <cstring>
#include <fstream>
#include <vector>

#include "win/iphlp.h"
#include "winsim/machine.h"
#include "winsim/network.h"
#include "wfp_test_support.h"
#include "winsim/testing/machine_files.h"

using namespace wfp_test;
namespace fs = std::filesystem;

using Uuids = WfpTest;

TEST_F(Uuids, RandomVersion4AndInjectedStatuses) {
  UUID a{}, b{};
  ASSERT_EQ(UuidCreate(&a), RPC_S_OK);
  ASSERT_EQ(UuidCreate(&b), RPC_S_OK);
  EXPECT_NE(a, b);
  EXPECT_EQ(a.Data3 >> 12, 4);
  EXPECT_EQ(a.Data4[0] & 0xC0, 0x80);

  winsim::wfp::InjectResult("UuidCreate", RPC_S_UUID_LOCAL_ONLY);
  UUID local{};
  EXPECT_EQ(UuidCreate(&local), RPC_S_UUID_LOCAL_ONLY);
  EXPECT_NE(local, GUID{}) << "a local-only UUID is still delivered";

  winsim::wfp::InjectResult("UuidCreate", RPC_S_UUID_NO_ADDRESS);
  UUID none{};
  EXPECT_EQ(UuidCreate(&none), RPC_S_UUID_NO_ADDRESS);
  EXPECT_EQ(none, GUID{});
  EXPECT_EQ(UuidCreate(&none), RPC_S_OK);
}

TEST_F(Uuids, StringFromGuid2FormatAndBuffer) {
  const GUID g{0xEFACDAF3, 0xE200, 0x4AB9, {0xA8, 0x97, 0xCF, 0xFD, 0xB1, 0xEC, 0x28, 0x17}};
  wchar_t buf[64];
  EXPECT_EQ(StringFromGUID2(g, buf, 64), 39);
  EXPECT_STREQ(buf, L"{EFACDAF3-E200-4AB9-A897-CFFDB1EC2817}");
  wchar_t exact[39];
  EXPECT_EQ(StringFromGUID2(g, exact, 39), 39);
  wchar_t small[38] = L"untouched";
  EXPECT_EQ(StringFromGUID2(g, small, 38), 0);
  EXPECT_STREQ(small, L"untouched");
}

using AppIds = WfpTest;

// The id the engine gives a path, or its error.
DWORD IdOf(const std::wstring& path, std::vector<UINT8>* out) {
  FWP_BYTE_BLOB* blob = nullptr;
  const DWORD r = FwpmGetAppIdFromFileName0(path.c_str(), &blob);
  if (r == 0) {
    out->assign(blob->data, blob->data + blob->size);
    FwpmFreeMemory0(reinterpret_cast<void**>(&blob));
    EXPECT_EQ(blob, nullptr);
  }
  return r;
}

// UTF-16LE with its terminator.
std::vector<UINT8> Utf16(const std::wstring& text) {
  std::vector<UINT8> bytes;
  for (wchar_t c : text) {
    bytes.push_back(static_cast<UINT8>(c & 0xFF));
    bytes.push_back(static_cast<UINT8>((c >> 8) & 0xFF));
  }
  bytes.push_back(0);
  bytes.push_back(0);
  return bytes;
}

TEST_F(AppIds, OneFileHasOneIdHoweverItIsNamed) {
  winsim::testing::PlantFile(L"C:\\Games\\x.exe", "x");
  winsim::testing::PlantFile(L"C:\\Spiele\\Größe Ä.exe", "x");
  const std::wstring host_z =
      winsim::testing::WindowsPathOf(winsim::MachineRoot()) + L"\\C\\Games\\X.exe";
  struct Case {
    std::wstring path;
    std::wstring id;
  } cases[] = {
      {L"C:\\Games\\x.exe", L"\\device\\harddiskvolume3\\games\\x.exe"},
      {L"c:/games/X.EXE", L"\\device\\harddiskvolume3\\games\\x.exe"},
      {L"\\\\?\\C:\\Games\\x.exe", L"\\device\\harddiskvolume3\\games\\x.exe"},
      {L"C:\\Other\\..\\GAMES\\.\\x.exe", L"\\device\\harddiskvolume3\\games\\x.exe"},
      {host_z, L"\\device\\harddiskvolume3\\games\\x.exe"},  // its Z: name too
      {L"C:\\Spiele\\Größe Ä.exe", L"\\device\\harddiskvolume3\\spiele\\größe ä.exe"},
      {L"c:\\SPIELE\\grÖsse ä.EXE", L""},  // "ß" is no "ss" to NTFS
      {L"c:\\SPIELE\\GRÖßE ä.EXE", L"\\device\\harddiskvolume3\\spiele\\größe ä.exe"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.path.begin(), c.path.end()));
    std::vector<UINT8> id;
    const DWORD r = IdOf(c.path, &id);
    if (c.id.empty()) {
      EXPECT_EQ(r, static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    } else {
      ASSERT_EQ(r, 0u);
      EXPECT_EQ(id, Utf16(c.id));
    }
  }
}

TEST_F(AppIds, WhatNamesNoFileIsRefusedWithWindowsCodes) {
  winsim::testing::PlantFile(L"C:\\Games\\x.exe", "x");
  const std::string host = winsim::testing::HostPathOf(L"C:\\Games\\x.exe").string();
  struct Case {
    std::wstring path;
    DWORD error;
  } cases[] = {
      {L"C:\\Games\\missing.exe", ERROR_FILE_NOT_FOUND},
      {L"", ERROR_FILE_NOT_FOUND},
      {L"C:\\Nowhere\\x.exe", ERROR_PATH_NOT_FOUND},
      {L"D:\\Games\\x.exe", ERROR_PATH_NOT_FOUND},
      {L"Games\\x.exe", ERROR_PATH_NOT_FOUND},
      {std::wstring(host.begin(), host.end()), ERROR_PATH_NOT_FOUND},
      {L"C:\\Games\\x?.exe", ERROR_INVALID_NAME},
  };
  for (const Case& c : cases) {
    std::vector<UINT8> unused;
    EXPECT_EQ(IdOf(c.path, &unused), c.error) << std::string(c.path.begin(), c.path.end());
  }
}

namespace {

winsim::network::Adapter Ethernet(std::uint32_t index, const char* ip) {
  winsim::network::Adapter a;
  a.index = index;
  a.friendly_name = L"Ethernet " + std::to_wstring(index);
  a.description = L"Simulated NIC";
  a.ipv4 = {{ip, 24}};
  a.gateway_v4 = "192.168.1.1";
  return a;
}

std::string Text(const SOCKET_ADDRESS& sa) {
  char buf[64] = {};
  if (sa.lpSockaddr->sa_family == AF_INET) {
    ::inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(sa.lpSockaddr)->sin_addr, buf, sizeof buf);
  } else {
    ::inet_ntop(AF_INET6, &reinterpret_cast<sockaddr_in6*>(sa.lpSockaddr)->sin6_addr, buf,
                sizeof buf);
  }
  return buf;
}

}  // namespace

using Adapters = WfpTest;

TEST_F(Adapters, AFreshMachineListsLoopbackAndOneWiredAdapterWithAGateway) {
  ULONG size = 0;
  ASSERT_EQ(GetAdaptersAddresses(AF_UNSPEC, GAA_FLAG_INCLUDE_GATEWAYS, nullptr, nullptr, &size),
            static_cast<ULONG>(ERROR_BUFFER_OVERFLOW));
  std::vector<std::uint64_t> buffer(size / 8 + 1);
  auto* list = reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data());
  ASSERT_EQ(GetAdaptersAddresses(AF_UNSPEC, GAA_FLAG_INCLUDE_GATEWAYS, nullptr, list, &size), 0u);

  const IP_ADAPTER_ADDRESSES* loopback = list;
  EXPECT_EQ(loopback->IfIndex, 1u);
  EXPECT_EQ(loopback->Ipv6IfIndex, 1u);
  EXPECT_EQ(loopback->IfType, static_cast<IFTYPE>(IF_TYPE_SOFTWARE_LOOPBACK));
  EXPECT_EQ(loopback->OperStatus, IfOperStatusUp);
  EXPECT_EQ(loopback->Luid.Value, winsim::network::DefaultLuid(IF_TYPE_SOFTWARE_LOOPBACK, 1));
  std::vector<std::string> addresses;
  for (auto* u = loopback->FirstUnicastAddress; u != nullptr; u = u->Next) {
    addresses.push_back(Text(u->Address));
  }
  EXPECT_EQ(addresses, (std::vector<std::string>{"127.0.0.1", "::1"}));
  EXPECT_EQ(loopback->FirstGatewayAddress, nullptr);

  const IP_ADAPTER_ADDRESSES* wired = loopback->Next;
  ASSERT_NE(wired, nullptr);
  EXPECT_EQ(wired->IfIndex, winsim::network::kDefaultEthernetIndex);
  EXPECT_EQ(wired->IfType, static_cast<IFTYPE>(IF_TYPE_ETHERNET_CSMACD));
  EXPECT_EQ(wired->OperStatus, IfOperStatusUp);
  ASSERT_NE(wired->FirstUnicastAddress, nullptr);
  EXPECT_EQ(Text(wired->FirstUnicastAddress->Address), "192.168.1.100");
  ASSERT_NE(wired->FirstGatewayAddress, nullptr);
  EXPECT_EQ(Text(wired->FirstGatewayAddress->Address), "192.168.1.1");
  EXPECT_EQ(wired->Next, nullptr);
}

TEST_F(Adapters, BufferProtocolAndFields) {
  // A machine whose adapters were all removed has nothing to list.
  EXPECT_TRUE(winsim::network::RemoveAdapter(1));
  EXPECT_TRUE(winsim::network::RemoveAdapter(winsim::network::kDefaultEthernetIndex));
  ULONG size = 0;
  EXPECT_EQ(GetAdaptersAddresses(AF_UNSPEC, 0, nullptr, nullptr, &size),
            static_cast<ULONG>(ERROR_NO_DATA));
  winsim::network::AddAdapter(Ethernet(8, "192.168.1.20"));
  winsim::network::Adapter v6only;
  v6only.index = 9;
  v6only.friendly_name = L"ORVANE-WireGuard";
  v6only.type = IF_TYPE_PROP_VIRTUAL;
  v6only.oper_status = IfOperStatusDown;
  v6only.ipv6 = {{"fd00::2", 64}};
  winsim::network::AddAdapter(v6only);

  ASSERT_EQ(GetAdaptersAddresses(AF_UNSPEC, GAA_FLAG_INCLUDE_GATEWAYS, nullptr, nullptr, &size),
            static_cast<ULONG>(ERROR_BUFFER_OVERFLOW));
  std::vector<std::uint64_t> buffer(size / 8 + 1);
  auto* list = reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data());
  ULONG short_size = size - 1;
  EXPECT_EQ(GetAdaptersAddresses(AF_UNSPEC, GAA_FLAG_INCLUDE_GATEWAYS, nullptr, list, &short_size),
            static_cast<ULONG>(ERROR_BUFFER_OVERFLOW));
  EXPECT_EQ(short_size, size);
  ASSERT_EQ(GetAdaptersAddresses(AF_UNSPEC, GAA_FLAG_INCLUDE_GATEWAYS, nullptr, list, &size), 0u);

  const IP_ADAPTER_ADDRESSES* first = list;
  EXPECT_EQ(first->IfIndex, 8u);
  EXPECT_EQ(first->Ipv6IfIndex, 0u);
  EXPECT_STREQ(first->FriendlyName, L"Ethernet 8");
  EXPECT_EQ(first->OperStatus, IfOperStatusUp);
  EXPECT_EQ(first->IfType, static_cast<IFTYPE>(IF_TYPE_ETHERNET_CSMACD));
  EXPECT_EQ(first->Luid.Value, winsim::network::DefaultLuid(IF_TYPE_ETHERNET_CSMACD, 8));
  EXPECT_EQ(first->Luid.Info.NetLuidIndex, 8u);
  ASSERT_NE(first->FirstUnicastAddress, nullptr);
  EXPECT_EQ(Text(first->FirstUnicastAddress->Address), "192.168.1.20");
  EXPECT_EQ(first->FirstUnicastAddress->OnLinkPrefixLength, 24);
  EXPECT_EQ(first->FirstUnicastAddress->Next, nullptr);
  ASSERT_NE(first->FirstGatewayAddress, nullptr);
  EXPECT_EQ(Text(first->FirstGatewayAddress->Address), "192.168.1.1");

  const IP_ADAPTER_ADDRESSES* second = first->Next;
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->IfIndex, 0u) << "no IPv4 on the adapter";
  EXPECT_EQ(second->Ipv6IfIndex, 9u);
  EXPECT_EQ(second->OperStatus, IfOperStatusDown);
  EXPECT_EQ(Text(second->FirstUnicastAddress->Address), "fd00::2");
  EXPECT_EQ(second->Next, nullptr);

  // Gateways only on request; the IPv4 family leaves the IPv6-only adapter out.
  ULONG v4size = 0;
  ASSERT_EQ(GetAdaptersAddresses(AF_INET, 0, nullptr, nullptr, &v4size),
            static_cast<ULONG>(ERROR_BUFFER_OVERFLOW));
  std::vector<std::uint64_t> v4buffer(v4size / 8 + 1);
  auto* v4 = reinterpret_cast<IP_ADAPTER_ADDRESSES*>(v4buffer.data());
  ASSERT_EQ(GetAdaptersAddresses(AF_INET, 0, nullptr, v4, &v4size), 0u);
  EXPECT_EQ(v4->FirstGatewayAddress, nullptr);
  EXPECT_EQ(v4->Next, nullptr);
  EXPECT_EQ(GetAdaptersAddresses(12345, 0, nullptr, nullptr, &v4size),
            static_cast<ULONG>(ERROR_INVALID_PARAMETER));
}

TEST_F(Adapters, AnAdapterAppearingBetweenTheCallsAsksForMore) {
  winsim::network::AddAdapter(Ethernet(3, "10.0.0.2"));
  ULONG size = 0;
  ASSERT_EQ(GetAdaptersAddresses(AF_UNSPEC, 0, nullptr, nullptr, &size),
            static_cast<ULONG>(ERROR_BUFFER_OVERFLOW));
  const ULONG first_size = size;
  std::vector<std::uint64_t> buffer(size / 8 + 1);
  winsim::network::AddAdapter(Ethernet(4, "10.0.0.3"));
  EXPECT_EQ(GetAdaptersAddresses(AF_UNSPEC, 0, nullptr,
                                 reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()), &size),
            static_cast<ULONG>(ERROR_BUFFER_OVERFLOW));
  EXPECT_GT(size, first_size);
  EXPECT_TRUE(winsim::network::RemoveAdapter(4));
  EXPECT_FALSE(winsim::network::RemoveAdapter(4));
  EXPECT_EQ(winsim::network::ListAdapters().size(), 3u);  // loopback, the wired one, index 3
  EXPECT_THROW(winsim::network::AddAdapter(Ethernet(5, "10.0.0")), std::invalid_argument);
}
