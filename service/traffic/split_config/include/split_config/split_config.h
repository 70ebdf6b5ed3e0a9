// The facts a split-tunnel policy works from: the user's request, the local network seen before
// the tunnel comes up, and the tunnel's side read from the WireGuard configuration after it.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "win/windows.h"

namespace common::config {

enum SplitProtocol : std::int32_t { kSplitProtocolOther = 0, kSplitProtocolLeaf = 1, kSplitProtocolWireGuard = 4 };
enum SplitTunnelMode : std::int32_t { kSplitModeDefault = 0, kSplitModeBypass = 1, kSplitModeRoute = 2 };

// Results of UpdateLocalConfig besides 0.
enum SplitConfigError : int {
  kSplitConfigNotWireGuard = 10001,
  kSplitConfigNoVpnAdapter = 10002,
  kSplitConfigNoConfFile = 10003,
  // The file gives no usable [Interface] Address (a UTF-8 signature hides the section from
  // Windows' reader, for one), or no up adapter carries it: the tunnel cannot be permitted.
  kSplitConfigNoTunnelAddress = 10004,
};

struct NetworkAdapter {
  std::wstring friendly_name;
  std::vector<std::string> ipv4;  // dotted texts, in the adapter's order
  std::uint32_t index = 0;
};

class SplitConfig {
 public:
  // 0, or the error of GetBestInterface (nothing changes then).
  DWORD UpdateUserConfig();
  // 0 or a SplitConfigError code. Waits up to about ten seconds for the tunnel adapter. With
  // 10004 the values read are kept, so a policy still applies what it can.
  int UpdateLocalConfig();
  void DumpConfig() const;

  std::int32_t protocol = 0;  // SplitProtocol
  std::int32_t mode = 0;      // SplitTunnelMode
  std::vector<std::wstring> apps;
  std::vector<std::string> ips;
  std::string local_network_ip;
  std::string local_network_mask;
  std::string local_network_gateway;
  std::uint32_t local_network_index = 0;
  std::uint32_t local_network_metric = 0;
  std::string vpn_network_ip;
  std::string vpn_server_ip;
  std::string vpn_dns_ip;
  std::uint32_t network_if_index = 0;

 private:
  std::mutex mutex_;
};

// Appends every adapter that is up: friendly name, index, IPv4 addresses. 0, 8, or the adapter
// query's error.
DWORD GetNetworkAdapters(std::vector<NetworkAdapter>& adapters);
// 0 and the adapter carrying exactly `ip` (the last one when several do), or
// ERROR_OBJECT_NOT_FOUND.
DWORD FindAdapterByIp(const std::vector<NetworkAdapter>& adapters, const std::string& ip,
                      NetworkAdapter& found);
// 0 once an up adapter whose name holds "orvane-" (any case) has an IPv4 address, or 10002 after
// ten tries a second apart.
int WaitForVpnAdapter();
// The first gateway of the adapter with this index: 0, 8, ERROR_NOT_FOUND or the query's error
// (the gateway is then empty).
DWORD GetNetworkGateway(UINT32 index, std::string& gateway);
// At most 63 characters of the value; empty when the file or key is missing. False when the
// value was longer and so was cut.
bool ReadIniString(const wchar_t* path, const wchar_t* section, const wchar_t* key,
                   std::string& value);

// The pause between adapter tries; tests swap in one that does not sleep. Returns the previous.
using AdapterWaitSleeper = std::function<void(std::uint32_t milliseconds)>;
AdapterWaitSleeper SetAdapterWaitSleeper(AdapterWaitSleeper sleeper);

}  // namespace common::config
