// The split-tunnel controller: starts the callout driver's service before a connection, stores
// the user's split request, applies the policy once the tunnel is up and removes it at
// disconnect. One process-wide object; every operation is serialised by its own lock.
#pragma once

#include <string>
#include <vector>

namespace PLUGIN::VPN {

class SplitTunnel {
 public:
  static SplitTunnel& GetInstance();

  SplitTunnel(const SplitTunnel&) = delete;
  SplitTunnel& operator=(const SplitTunnel&) = delete;

  // Makes sure the callout driver's service exists and runs. The service's state after the
  // call (1 to 7), or the Windows error of the query; ERROR_NOT_SUPPORTED (50) while this build
  // carries no split tunnelling.
  int DriverStart();
  void DriverStop();
  // Stores the user's split request: the switch, the tunnel protocol, the split mode (UTF-8),
  // application paths and address texts.
  void GetUserConfig(bool split_switch, int vpn_protocol, std::string split_mode,
                     std::vector<std::wstring> apps, std::vector<std::string> ips);
  void GetLocalConfig();
  // 0 applied; otherwise the driver's state or the policy's error.
  int SetNetworkStrategy();
  void ClearNetworkStrategy();
  void ClearConfig();

 private:
  SplitTunnel() = default;
};

}  // namespace PLUGIN::VPN
