// The adapter list, the wait for the tunnel adapter and an interface's gateway, through the IP
// Helper API.
#include <chrono>
#include <cstdio>
#include <cwctype>
#include <mutex>
#include <thread>
#include <utility>

#include "routes/growing_table.h"
#include "split_config/split_config.h"
#include "text/named_log.h"
#include "win/iphlp.h"

namespace common::config {
namespace {

constexpr int kAdapterTries = 10;
constexpr std::uint32_t kAdapterPauseMs = 1000;

std::mutex& SleeperMutex() {
  static std::mutex mutex;
  return mutex;
}

AdapterWaitSleeper& Sleeper() {
  static AdapterWaitSleeper sleeper = [](std::uint32_t milliseconds) {
    std::this_thread::sleep_for(
        std::chrono::steady_clock::duration(std::chrono::milliseconds(milliseconds)));
  };
  return sleeper;
}

void Pause(std::uint32_t milliseconds) {
  AdapterWaitSleeper sleeper;
  {
    std::lock_guard<std::mutex> lock(SleeperMutex());
    sleeper = Sleeper();
  }
  if (sleeper) sleeper(milliseconds);
}

bool NamesVpnAdapter(const std::wstring& friendly_name, std::wstring& lowered) {
  lowered = friendly_name;
  for (wchar_t& c : lowered) c = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c)));
  return lowered.find(L"orvane-") != std::wstring::npos;
}

}  // namespace

AdapterWaitSleeper SetAdapterWaitSleeper(AdapterWaitSleeper sleeper) {
  std::lock_guard<std::mutex> lock(SleeperMutex());
  return std::exchange(Sleeper(), std::move(sleeper));
}

DWORD GetNetworkAdapters(std::vector<NetworkAdapter>& adapters) {
  std::vector<ULONGLONG> buffer;
  const DWORD result = traffic::ReadGrowingTable(
      ERROR_BUFFER_OVERFLOW, buffer, [](ULONGLONG* b, ULONG* size) {
        return GetAdaptersAddresses(AF_UNSPEC, GAA_FLAG_SKIP_ANYCAST, nullptr,
                                    reinterpret_cast<PIP_ADAPTER_ADDRESSES>(b), size);
      });
  if (result != NO_ERROR || buffer.empty()) return result;
  for (auto* a = reinterpret_cast<PIP_ADAPTER_ADDRESSES>(buffer.data()); a != nullptr;
       a = a->Next) {
    if (a->OperStatus != IfOperStatusUp) continue;
    NetworkAdapter adapter;
    adapter.friendly_name = a->FriendlyName != nullptr ? a->FriendlyName : L"";
    adapter.index = a->IfIndex;
    for (PIP_ADAPTER_UNICAST_ADDRESS u = a->FirstUnicastAddress; u != nullptr; u = u->Next) {
      if (u->Address.lpSockaddr == nullptr || u->Address.lpSockaddr->sa_family != AF_INET) continue;
      char text[22] = {};
      const auto* address = reinterpret_cast<const sockaddr_in*>(u->Address.lpSockaddr);
      if (inet_ntop(AF_INET, &address->sin_addr, text, sizeof text) != nullptr) {
        adapter.ipv4.emplace_back(text);
      }
    }
    adapters.push_back(std::move(adapter));
  }
  return NO_ERROR;
}

DWORD FindAdapterByIp(const std::vector<NetworkAdapter>& adapters, const std::string& ip,
                      NetworkAdapter& found) {
  DWORD result = ERROR_OBJECT_NOT_FOUND;
  for (const NetworkAdapter& adapter : adapters) {
    for (const std::string& address : adapter.ipv4) {
      if (address == ip) {
        found = adapter;
        result = NO_ERROR;
      }
    }
  }
  return result;
}

int WaitForVpnAdapter() {
  for (int attempt = 0; attempt < kAdapterTries; ++attempt) {
    std::vector<NetworkAdapter> adapters;
    GetNetworkAdapters(adapters);
    for (const NetworkAdapter& adapter : adapters) {
      std::wstring lowered;
      // Windows binds the address a moment after the adapter appears; without it the tunnel's
      // index cannot be found by its address.
      if (NamesVpnAdapter(adapter.friendly_name, lowered) && !adapter.ipv4.empty()) {
        std::printf("find net dev: %ls\n", lowered.c_str());
        return 0;
      }
    }
    Pause(kAdapterPauseMs);
  }
  return kSplitConfigNoVpnAdapter;
}

DWORD GetNetworkGateway(UINT32 index, std::string& gateway) {
  std::vector<ULONGLONG> buffer;
  DWORD result = traffic::ReadGrowingTable(ERROR_BUFFER_OVERFLOW, buffer,
                                           [](ULONGLONG* b, ULONG* size) {
                                             return GetAdaptersInfo(
                                                 reinterpret_cast<PIP_ADAPTER_INFO>(b), size);
                                           });
  if (result == NO_ERROR) {
    for (auto* a = reinterpret_cast<PIP_ADAPTER_INFO>(buffer.data()); !buffer.empty() && a != nullptr;
         a = a->Next) {
      if (a->Index == index) {
        gateway = a->GatewayList.IpAddress.String;
        return NO_ERROR;
      }
    }
    result = ERROR_NOT_FOUND;
  }
  NAMED_LOG("GetNetworkGateway", plog::error)
      << "GetNetworkInfo() error " << static_cast<unsigned>(result);
  gateway.clear();
  return result;
}

}  // namespace common::config
