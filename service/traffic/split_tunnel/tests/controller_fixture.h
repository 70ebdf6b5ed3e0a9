// The process-wide controller on a fresh machine: the test process plays the service (running
// as the local system account, its executable folder holding the driver file), and every test
// leaves the controller as a disconnect leaves it.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "rpc_test_support.h"
#include "split_tunnel/split_tunnel.h"
#include "winsim/machine.h"
#include "winsim/network.h"
#include "winsim/scm_hooks.h"
#include "winsim/testing/fresh_machine.h"
#include "winsim/wfp_hooks.h"

namespace split_tunnel_testing {

inline constexpr std::uint32_t kTunnelIndex = 20;
inline constexpr char kTunnelAddress[] = "10.7.0.2";
inline constexpr char kTunnelDns[] = "10.7.0.1";

class ControllerTest : public winsim::testing::MachineTest {
 protected:
  void SetUp() override {
    ::setenv("WINSIM_USER", "SYSTEM", 1);
    log().Clear();
  }
  void TearDown() override {
    controller().ClearNetworkStrategy();
    controller().ClearConfig();
    winsim::wfp::ClearInjectedResults();
    ::unsetenv("WINSIM_USER");
  }

  static PLUGIN::VPN::SplitTunnel& controller() { return PLUGIN::VPN::SplitTunnel::GetInstance(); }
  static rpc_testing::LogCapture& log() { return rpc_testing::LogCapture::Instance(); }

  // The folder of this executable, where the controller finds Redirex.sys and its own apps.
  static std::filesystem::path ServiceFolder() {
    return std::filesystem::read_symlink("/proc/self/exe").parent_path();
  }

  // What wg-quick.exe and the user interface leave behind once a tunnel is up: the tunnel's
  // adapter and the configuration file in the console user's temporary folder.
  static void BringTunnelUp() {
    winsim::network::Adapter tunnel;
    tunnel.index = kTunnelIndex;
    tunnel.friendly_name = L"ORVANE-WireGuard";
    tunnel.ipv4 = {{kTunnelAddress, 32}};
    tunnel.type = 53;  // IF_TYPE_PROP_VIRTUAL
    winsim::network::AddAdapter(tunnel);
    const std::filesystem::path temp = winsim::UserTempDir("User");
    std::filesystem::create_directories(temp);
    std::ofstream(temp / "ORVANE-WireGuard.conf")
        << "[Interface]\r\nAddress = " << kTunnelAddress << "\r\nDNS = " << kTunnelDns
        << "\r\n\r\n[Peer]\r\nEndpoint = 203.0.113.9:51820\r\n";
  }

  // A program that exists on this machine.
  std::wstring MakeProgram(const std::string& name) const {
    const std::filesystem::path path = machine_.root() / "C" / "Games" / name;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path) << "program";
    return path.wstring();
  }
};

}  // namespace split_tunnel_testing
