#include "split_tunnel/split_tunnel.h"

#include <plog/Log.h>

#include "win/windows.h"

namespace PLUGIN::VPN {

namespace {

// Logged from each method, so that the line names the method.
constexpr char kNotAvailable[] = "split tunnelling is not available in this build";

}  // namespace

SplitTunnel::SplitTunnel() = default;
SplitTunnel::~SplitTunnel() = default;

SplitTunnel& SplitTunnel::GetInstance() {
  static SplitTunnel instance;
  return instance;
}

int SplitTunnel::DriverStart() {
  PLOG_ERROR << kNotAvailable;
  return ERROR_NOT_SUPPORTED;
}

void SplitTunnel::DriverStop() { PLOG_ERROR << kNotAvailable; }

void SplitTunnel::GetUserConfig(bool, int, std::string, std::vector<std::wstring>,
                                std::vector<std::string>) {
  PLOG_ERROR << kNotAvailable;
}

void SplitTunnel::GetLocalConfig() { PLOG_ERROR << kNotAvailable; }

int SplitTunnel::SetNetworkStrategy() {
  PLOG_ERROR << kNotAvailable;
  return ERROR_NOT_SUPPORTED;
}

void SplitTunnel::ClearNetworkStrategy() { PLOG_ERROR << kNotAvailable; }

void SplitTunnel::ClearConfig() { PLOG_ERROR << kNotAvailable; }

}  // namespace PLUGIN::VPN
