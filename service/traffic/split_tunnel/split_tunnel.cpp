#include "split_tunnel/split_tunnel.h"

#include <plog/Log.h>

#include "win/windows.h"

namespace PLUGIN::VPN {

namespace {

void LogNotAvailable() { PLOG_ERROR << "split tunnelling is not available in this build"; }

}  // namespace

SplitTunnel& SplitTunnel::GetInstance() {
  static SplitTunnel instance;
  return instance;
}

int SplitTunnel::DriverStart() {
  LogNotAvailable();
  return ERROR_NOT_SUPPORTED;
}

void SplitTunnel::DriverStop() { LogNotAvailable(); }

void SplitTunnel::GetUserConfig(bool, int, std::string, std::vector<std::wstring>,
                                std::vector<std::string>) {
  LogNotAvailable();
}

void SplitTunnel::GetLocalConfig() { LogNotAvailable(); }

int SplitTunnel::SetNetworkStrategy() {
  LogNotAvailable();
  return ERROR_NOT_SUPPORTED;
}

void SplitTunnel::ClearNetworkStrategy() { LogNotAvailable(); }

void SplitTunnel::ClearConfig() { LogNotAvailable(); }

}  // namespace PLUGIN::VPN
