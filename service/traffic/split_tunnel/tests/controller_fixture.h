// The process-wide controller on a fresh machine: the test process plays the service (running
// as the local system account, its executable folder holding the driver file), and every test
// leaves the controller as a disconnect leaves it.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "rpc_test_support.h"
#include "split_tunnel/split_tunnel.h"
#include "winsim/machine.h"
#include "winsim/network.h"
#include "winsim/scm_hooks.h"
#include "winsim/testing/fresh_machine.h"
#include "winsim/testing/machine_files.h"
#include "winsim/wfp_hooks.h"

namespace split_tunnel_testing {

inline constexpr std::uint32_t kTunnelIndex = 20;
inline constexpr char kTunnelAddress[] = "10.7.0.2";
inline constexpr char kTunnelDns[] = "10.7.0.1";
// Where the user interface leaves the tunnel's configuration: the console user's temporary
// folder.
inline constexpr wchar_t kTunnelConf[] =
    L"C:\\Users\\User\\AppData\\Local\\Temp\\ORVANE-WireGuard.conf";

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

  // The folder of this executable as the service sees its own (a Windows path): the controller
  // finds Redirex.sys and its own apps there.
  static std::wstring ServiceFolder() {
    return winsim::testing::WindowsPathOf(
        std::filesystem::read_symlink("/proc/self/exe").parent_path());
  }
  static std::wstring InServiceFolder(const wchar_t* name) {
    return ServiceFolder() + L"\\" + name;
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
    winsim::testing::PlantFile(kTunnelConf, std::string("[Interface]\r\nAddress = ") +
                                                kTunnelAddress + "\r\nDNS = " + kTunnelDns +
                                                "\r\n\r\n[Peer]\r\nEndpoint = 203.0.113.9:51820\r\n");
  }

  // A program that exists on this machine, C:\Games\<name>.
  static std::wstring MakeProgram(const std::string& name) {
    const std::wstring path = L"C:\\Games\\" + std::wstring(name.begin(), name.end());
    winsim::testing::PlantFile(path, "program");
    return path;
  }
};

}  // namespace split_tunnel_testing
