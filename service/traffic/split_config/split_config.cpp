// The split configuration's readers: the local network before the tunnel, the tunnel's side
// from the console user's WireGuard configuration after it.
#include "split_config/split_config.h"

#include "data_files/data_files.h"
#include "files/files.h"
#include "files/path.h"
#include "text/named_log.h"
#include "text/text_conversion.h"
#include "win/iphlp.h"
#include "wireguard_values.h"

namespace common::config {
namespace {

constexpr wchar_t kWireGuardFile[] = L"ORVANE-WireGuard.conf";
constexpr DWORD kIniValueChars = 64;

// The interface's IPv4 metric; 0 when it cannot be read.
void GetNetworkMetric(UINT32 index, std::uint32_t& metric) {
  MIB_IPINTERFACE_ROW row{};
  row.InterfaceIndex = index;
  row.Family = AF_INET;
  const DWORD result = GetIpInterfaceEntry(&row);
  if (result != NO_ERROR) {
    NAMED_LOG("GetNetworkMetric", plog::error)
        << "GetIpInterfaceEntry() error " << static_cast<unsigned>(result);
    metric = 0;
    return;
  }
  metric = row.Metric;
}

}  // namespace

bool ReadIniString(const wchar_t* path, const wchar_t* section, const wchar_t* key,
                   std::string& value) {
  // One character more than is kept tells a value of 63 characters from a longer one.
  wchar_t buffer[kIniValueChars + 1] = {};
  const DWORD length = GetPrivateProfileStringW(section, key, L"", buffer, kIniValueChars + 1, path);
  const bool whole = length < kIniValueChars;
  buffer[kIniValueChars - 1] = L'\0';
  value = common::text::Utf8FromWide(buffer);
  return whole;
}

DWORD SplitConfig::UpdateUserConfig() {
  in_addr internet{};
  inet_pton(AF_INET, "8.8.8.8", &internet);
  DWORD best = 0;
  const DWORD result = GetBestInterface(internet.s_addr, &best);
  if (result != NO_ERROR) {
    PLOG_ERROR << "local network not accessable to internet";
    return result;
  }
  std::vector<NetworkAdapter> adapters;
  const DWORD listed = GetNetworkAdapters(adapters);
  if (listed != NO_ERROR) PLOG_ERROR << "GetNetworkAdapters() error " << listed;
  for (const NetworkAdapter& adapter : adapters) {
    if (adapter.index != best) continue;
    if (!adapter.ipv4.empty()) local_network_ip = adapter.ipv4.front();
    local_network_index = adapter.index;
    break;
  }
  GetNetworkMetric(best, local_network_metric);
  GetNetworkGateway(best, local_network_gateway);
  return NO_ERROR;
}

int SplitConfig::UpdateLocalConfig() {
  std::lock_guard<std::mutex> lock(mutex_);
  const int waited = WaitForVpnAdapter();
  if (waited != 0) {
    PLOG_ERROR << "VPN net interface not ready";
    return waited;
  }
  if (protocol != kSplitProtocolWireGuard) return kSplitConfigNotWireGuard;

  std::wstring dir;
  const bool have_dir = common::file::GetWireguardConfPath2(dir);
  const std::wstring path = common::path::Join(dir, kWireGuardFile);
  // A folder or an unreadable entry in the file's place counts as missing.
  if (!have_dir || !common::file::IsFile(path)) {
    PLOG_ERROR << "conf file not exist: " << common::text::Utf8FromWide(path);
    return kSplitConfigNoConfFile;
  }
  std::string address, dns, endpoint;
  const bool address_whole = ReadIniString(path.c_str(), L"Interface", L"Address", address);
  const bool dns_whole = ReadIniString(path.c_str(), L"Interface", L"DNS", dns);
  const bool endpoint_whole = ReadIniString(path.c_str(), L"Peer", L"Endpoint", endpoint);
  vpn_network_ip = FirstIpv4Address(UsableValue(address, address_whole));
  vpn_dns_ip = FirstIpv4Address(UsableValue(dns, dns_whole));
  vpn_server_ip = FirstIpv4EndpointHost(UsableValue(endpoint, endpoint_whole));

  std::vector<NetworkAdapter> adapters;
  // Unread is not "no adapter": say so, as the index then reads 0.
  const DWORD listed = GetNetworkAdapters(adapters);
  if (listed != NO_ERROR) PLOG_ERROR << "GetNetworkAdapters() error " << listed;
  NetworkAdapter found;
  network_if_index = FindAdapterByIp(adapters, vpn_network_ip, found) == NO_ERROR ? found.index : 0;
  // Without them the kill switch blocks the tunnel too: never an answer of success.
  if (vpn_network_ip.empty()) {
    PLOG_ERROR << "conf file gives no tunnel address: " << common::text::Utf8FromWide(path);
    return kSplitConfigNoTunnelAddress;
  }
  if (network_if_index == 0) {
    PLOG_ERROR << "no net interface has the tunnel address: " << vpn_network_ip;
    return kSplitConfigNoTunnelAddress;
  }
  return 0;
}

void SplitConfig::DumpConfig() const {
  PLOG_INFO << "---------------";
  PLOG_INFO << "split_config.protocol: " << protocol;
  PLOG_INFO << "split_config.mode: " << mode;
  PLOG_INFO << "split_config.local_network_ip: " << local_network_ip;
  PLOG_INFO << "split_config.local_network_mask: " << local_network_mask;
  PLOG_INFO << "split_config.local_network_gateway: " << local_network_gateway;
  PLOG_INFO << "split_config.local_network_index: " << local_network_index;
  PLOG_INFO << "split_config.local_network_metric: " << local_network_metric;
  PLOG_INFO << "split_config.vpn_network_ip: " << vpn_network_ip;
  PLOG_INFO << "split_config.vpn_server_ip: " << vpn_server_ip;
  PLOG_INFO << "split_config.vpn_dns_ip: " << vpn_dns_ip;
  PLOG_INFO << "split_config.network_if_index: " << network_if_index;
  PLOG_INFO << "apps: ";
  for (const std::wstring& app : apps) PLOG_INFO << "-- " << common::text::Utf8FromWide(app);
  PLOG_INFO << "ips: ";
  for (const std::string& ip : ips) PLOG_INFO << "-- " << ip;
  PLOG_INFO << "---------------";
}

}  // namespace common::config
