// The controller's driver handling and request storage: the callout driver's kernel service is
// created and started before a connection, requests are stored, refused or cleared.
#include <string>
#include <vector>

#include "controller_fixture.h"
#include "installer/sc_handle.h"
#include "winsim/locked_document.h"
#include "win/svc.h"

namespace {

using installer::ScHandle;
using split_tunnel_testing::ControllerTest;

// Puts the driver's service into `state` as the service manager records it: a driver that is
// stopping is not a state the simulated manager reaches on its own.
void ForceDriverState(std::uint32_t state) {
  winsim::LockedDocument services("services");
  for (auto& [key, record] : services.data()["services"].items()) {
    if (record.value("name", std::string()) == "Redirex" || key == "redirex")
      record["state"] = state;
  }
  services.Save();
}

ScHandle CreateDriver(const std::wstring& file) {
  ScHandle manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS));
  return ScHandle(CreateServiceW(manager.get(), L"Redirex", L"Redirex", SERVICE_ALL_ACCESS,
                                 SERVICE_KERNEL_DRIVER, SERVICE_DEMAND_START, SERVICE_ERROR_NORMAL,
                                 file.c_str(), nullptr, nullptr, nullptr, nullptr,
                                 nullptr));
}

std::uint32_t DriverState() {
  const auto driver = winsim::scm::FindService(L"Redirex");
  return driver ? driver->state : 0;
}

TEST_F(ControllerTest, MissingDriverServiceIsCreatedAsAKernelDriverAndStarted) {
  ASSERT_FALSE(winsim::scm::FindService(L"Redirex"));
  EXPECT_EQ(controller().DriverStart(), SERVICE_RUNNING);

  const auto driver = winsim::scm::FindService(L"Redirex");
  ASSERT_TRUE(driver);
  EXPECT_EQ(driver->display_name, L"Redirex");
  EXPECT_EQ(driver->type, static_cast<std::uint32_t>(SERVICE_KERNEL_DRIVER));
  EXPECT_EQ(driver->start_type, static_cast<std::uint32_t>(SERVICE_DEMAND_START));
  EXPECT_EQ(driver->error_control, static_cast<std::uint32_t>(SERVICE_ERROR_NORMAL));
  EXPECT_EQ(driver->load_order_group, L"NDIS");
  EXPECT_EQ(driver->dependencies, std::vector<std::wstring>{L"TCPIP"});
  EXPECT_EQ(driver->binary_path, InServiceFolder(L"Redirex.sys"));
  EXPECT_EQ(driver->state, static_cast<std::uint32_t>(SERVICE_RUNNING));
}

// What DriverStart does with each state the driver's service can be found in.
TEST_F(ControllerTest, DriverStartByTheStateItFinds) {
  const struct {
    const char* name;
    bool file_exists;
    std::uint32_t found;  // 0: leave as created (stopped)
    bool start_first;
    int answer;
    std::uint32_t after;
  } cases[] = {
      {"stopped: started", true, 0, false, SERVICE_RUNNING, SERVICE_RUNNING},
      {"running: left alone", true, 0, true, SERVICE_RUNNING, SERVICE_RUNNING},
      {"stopping: neither created nor started", true, SERVICE_STOP_PENDING, true,
       SERVICE_STOP_PENDING, SERVICE_STOP_PENDING},
      {"file missing: the start fails, still stopped", false, 0, false, SERVICE_STOPPED,
       SERVICE_STOPPED},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    winsim::testing::FreshMachine machine;
    const std::wstring file = L"C:\\Windows\\System32\\drivers\\Redirex.sys";
    if (c.file_exists) winsim::testing::PlantFile(file, "driver");
    ScHandle driver = CreateDriver(file);
    ASSERT_TRUE(driver) << GetLastError();
    if (c.start_first) {
      ASSERT_TRUE(StartServiceW(driver.get(), 0, nullptr)) << GetLastError();
    }
    if (c.found != 0) ForceDriverState(c.found);

    EXPECT_EQ(controller().DriverStart(), c.answer);
    EXPECT_EQ(DriverState(), c.after);
    // The existing service is kept as it was registered.
    EXPECT_EQ(winsim::scm::FindService(L"Redirex")->binary_path, file);
  }
}

TEST_F(ControllerTest, DriverStopStopsTheRunningDriver) {
  ASSERT_EQ(controller().DriverStart(), SERVICE_RUNNING);
  controller().DriverStop();
  EXPECT_EQ(DriverState(), static_cast<std::uint32_t>(SERVICE_STOPPED));
  // Stopping a stopped driver is not an error for the disconnect.
  controller().DriverStop();
  std::size_t passes = 0;
  for (const rpc_testing::LogLine& line : log().Lines()) {
    if (line.message == "StopDriver() pass") {
      ++passes;
      EXPECT_EQ(line.function, "PLUGIN::VPN::SplitTunnel::DriverStop");
      EXPECT_EQ(line.severity, plog::info);
    }
  }
  EXPECT_EQ(passes, 2u);
}

// The query's error stays an error: a manager that refuses is neither a stopped driver to start
// nor a running one.
TEST_F(ControllerTest, AQueryErrorIsNotADriverState) {
  ::setenv("WINSIM_ELEVATED", "0", 1);
  ::setenv("WINSIM_USER", "User", 1);
  const int answer = controller().DriverStart();
  ::setenv("WINSIM_USER", "SYSTEM", 1);
  ::unsetenv("WINSIM_ELEVATED");
  EXPECT_EQ(answer, ERROR_ACCESS_DENIED);
  EXPECT_FALSE(winsim::scm::FindService(L"Redirex"));
}

TEST_F(ControllerTest, UserRequestMapsProtocolAndMode) {
  const struct {
    int vpn_protocol;
    const char* mode;
    std::int32_t protocol;
    std::int32_t split_mode;
  } cases[] = {
      {1, "bypass", common::config::kSplitProtocolWireGuard, common::config::kSplitModeBypass},
      {1, "BYPASS", common::config::kSplitProtocolWireGuard, common::config::kSplitModeBypass},
      {4, "Route", common::config::kSplitProtocolLeaf, common::config::kSplitModeRoute},
      {4, "rOuTe", common::config::kSplitProtocolLeaf, common::config::kSplitModeRoute},
      {0, "route", common::config::kSplitProtocolOther, common::config::kSplitModeRoute},
      {7, "ROUTE", common::config::kSplitProtocolOther, common::config::kSplitModeRoute},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.mode) + " / " + std::to_string(c.vpn_protocol));
    const std::wstring game = MakeProgram("game.exe");
    ASSERT_EQ(controller().GetUserConfig(true, c.vpn_protocol, c.mode, {game}, {"198.51.100.7"}),
              0);
    EXPECT_EQ(controller().split_config().protocol, c.protocol);
    EXPECT_EQ(controller().split_config().mode, c.split_mode);
    EXPECT_EQ(controller().split_config().apps, std::vector<std::wstring>{game});
    EXPECT_EQ(controller().split_config().ips, std::vector<std::string>{"198.51.100.7"});
    EXPECT_EQ(controller().state(), PLUGIN::VPN::kSplitTunnelRequestStored);
  }
  // The local side was read from the machine's network: the wired adapter towards 8.8.8.8.
  EXPECT_EQ(controller().split_config().local_network_ip, "192.168.1.100");
  EXPECT_EQ(controller().split_config().local_network_gateway, "192.168.1.1");
  EXPECT_EQ(controller().split_config().local_network_index,
            winsim::network::kDefaultEthernetIndex);
  EXPECT_TRUE(log().InOrder({"config:", "---------------", "split_config.protocol: 0"}));
}

// With the switch on, only "bypass" and "route" name a policy: any other text would run the
// bypass policy, the opposite of what "route " asks. Refused as a bad path is, nothing stored.
TEST_F(ControllerTest, ASplitModeThatNamesNoPolicyIsRefused) {
  ASSERT_EQ(controller().GetUserConfig(true, 1, "route", {MakeProgram("kept.exe")}, {}), 0);
  for (const char* mode : {"route ", " bypass", "3", "", "routes", "bypass\n", "by pass"}) {
    SCOPED_TRACE(std::string("\"") + mode + "\"");
    EXPECT_EQ(PLUGIN::VPN::SplitTunnel::CheckUserRequest(true, mode, {}, {}),
              ERROR_INVALID_PARAMETER);
    EXPECT_EQ(controller().GetUserConfig(true, 1, mode, {}, {"198.51.100.7"}),
              ERROR_INVALID_PARAMETER);
    EXPECT_EQ(controller().split_config().mode, common::config::kSplitModeRoute);
    EXPECT_EQ(controller().split_config().apps.size(), 1u);
    EXPECT_TRUE(controller().split_config().ips.empty());
    // With the switch off the mode is not read.
    EXPECT_EQ(PLUGIN::VPN::SplitTunnel::CheckUserRequest(false, mode, {}, {}), 0);
  }
  for (const char* mode : {"bypass", "Route", "BYPASS"}) {
    EXPECT_EQ(PLUGIN::VPN::SplitTunnel::CheckUserRequest(true, mode, {}, {}), 0) << mode;
  }
  EXPECT_EQ(controller().GetUserConfig(false, 1, "", {}, {}), 0);
  EXPECT_EQ(controller().split_config().mode, common::config::kSplitModeDefault);
}

TEST_F(ControllerTest, SwitchOffStoresNoListsAndForgetsEarlierOnes) {
  ASSERT_EQ(controller().GetUserConfig(true, 1, "bypass", {MakeProgram("a.exe")}, {"198.51.100.7"}),
            0);
  ASSERT_EQ(controller().GetUserConfig(false, 1, "bypass", {MakeProgram("b.exe")}, {"203.0.113.5"}),
            0);
  EXPECT_EQ(controller().split_config().mode, common::config::kSplitModeDefault);
  EXPECT_EQ(controller().split_config().protocol, common::config::kSplitProtocolWireGuard);
  EXPECT_TRUE(controller().split_config().apps.empty());
  EXPECT_TRUE(controller().split_config().ips.empty());
  EXPECT_EQ(controller().state(), PLUGIN::VPN::kSplitTunnelNoRequest);
}

// Paths must name local programs and addresses must be plain dotted IPv4; a refused request
// stores nothing, so the previous request stays whole.
TEST_F(ControllerTest, UnusableRequestsAreRefusedBeforeAnythingIsStored) {
  ASSERT_EQ(
      controller().GetUserConfig(true, 1, "route", {L"C:\\Games\\kept.exe"}, {"198.51.100.7"}), 0);
  const struct {
    const char* name;
    std::wstring app;
    std::string ip;
  } refused[] = {
      {"UNC path", L"\\\\server\\share\\game.exe", "1.2.3.4"},
      {"UNC path, forward slashes", L"//server/share/game.exe", "1.2.3.4"},
      {"device path", L"\\\\.\\PhysicalDrive0", "1.2.3.4"},
      {"long device path", L"\\\\?\\C:\\Games\\game.exe", "1.2.3.4"},
      {"object manager path", L"\\??\\C:\\Games\\game.exe", "1.2.3.4"},
      {"relative path", L"Games\\game.exe", "1.2.3.4"},
      {"drive-relative path", L"C:game.exe", "1.2.3.4"},
      {"empty path", L"", "1.2.3.4"},
      {"line feed in path", L"C:\\Games\\game.exe\n", "1.2.3.4"},
      {"NUL in path", std::wstring(L"C:\\Games\\g\0ame.exe", 18), "1.2.3.4"},
      {"escape in path", L"C:\\Games\\\x1b[2Jgame.exe", "1.2.3.4"},
      {"host name", L"C:\\Games\\game.exe", "example.com"},
      {"prefix length", L"C:\\Games\\game.exe", "1.2.3.0/24"},
      {"three parts", L"C:\\Games\\game.exe", "1.2.3"},
      {"five parts", L"C:\\Games\\game.exe", "1.2.3.4.5"},
      {"part above 255", L"C:\\Games\\game.exe", "1.2.3.256"},
      {"octal-looking part", L"C:\\Games\\game.exe", "010.2.3.4"},
      {"blank", L"C:\\Games\\game.exe", " 1.2.3.4"},
      {"sign", L"C:\\Games\\game.exe", "+1.2.3.4"},
      {"empty address", L"C:\\Games\\game.exe", ""},
      {"IPv6", L"C:\\Games\\game.exe", "::1"},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(PLUGIN::VPN::SplitTunnel::CheckUserRequest({c.app}, {c.ip}), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(controller().GetUserConfig(true, 4, "bypass", {L"C:\\Games\\ok.exe", c.app}, {c.ip}),
              ERROR_INVALID_PARAMETER);
    EXPECT_EQ(controller().split_config().apps, std::vector<std::wstring>{L"C:\\Games\\kept.exe"});
    EXPECT_EQ(controller().split_config().ips, std::vector<std::string>{"198.51.100.7"});
    EXPECT_EQ(controller().split_config().mode, common::config::kSplitModeRoute);
  }
  const struct {
    const char* name;
    std::wstring app;
    std::string ip;
  } accepted[] = {
      {"drive path", L"C:\\Program Files\\Game\\game.exe", "0.0.0.0"},
      {"drive path, forward slashes", L"d:/Games/game.exe", "255.255.255.255"},
      {"non-ASCII path", L"C:\\Spiele\\Sp\u00e4\u00df.exe", "10.0.0.1"},
      {"rooted path of this machine", L"/opt/games/game.exe", "192.168.1.20"},
  };
  for (const auto& c : accepted) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(PLUGIN::VPN::SplitTunnel::CheckUserRequest({c.app}, {c.ip}), 0);
  }
  EXPECT_EQ(PLUGIN::VPN::SplitTunnel::CheckUserRequest({}, {}), 0);
}

TEST_F(ControllerTest, ClearConfigKeepsOnlyTheLocalGatewayIndexMetricAndMask) {
  BringTunnelUp();
  ASSERT_EQ(controller().GetUserConfig(true, 1, "bypass", {MakeProgram("a.exe")}, {"198.51.100.7"}),
            0);
  controller().GetLocalConfig();
  const common::config::SplitConfig& config = controller().split_config();
  ASSERT_EQ(config.vpn_network_ip, split_tunnel_testing::kTunnelAddress);
  ASSERT_EQ(config.network_if_index, split_tunnel_testing::kTunnelIndex);
  const std::string gateway = config.local_network_gateway;
  const std::uint32_t index = config.local_network_index;
  const std::uint32_t metric = config.local_network_metric;

  controller().ClearConfig();
  EXPECT_TRUE(config.apps.empty());
  EXPECT_TRUE(config.ips.empty());
  EXPECT_EQ(config.local_network_ip, "");
  EXPECT_EQ(config.vpn_network_ip, "");
  EXPECT_EQ(config.vpn_server_ip, "");
  EXPECT_EQ(config.vpn_dns_ip, "");
  EXPECT_EQ(config.protocol, 0);
  EXPECT_EQ(config.mode, 0);
  EXPECT_EQ(config.network_if_index, 0u);
  EXPECT_EQ(config.local_network_gateway, gateway);
  EXPECT_EQ(config.local_network_index, index);
  EXPECT_EQ(config.local_network_metric, metric);
  EXPECT_EQ(config.local_network_mask, "");
  EXPECT_EQ(controller().state(), PLUGIN::VPN::kSplitTunnelNoRequest);
}

}  // namespace
