// The tool as a program on a fresh machine: the tunnel service in the service database and the
// tunnel's adapter in the machine's network.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>

#include "win/svc.h"
#include "win/windows.h"
#include "winsim/network.h"
#include "winsim/scm_hooks.h"
#include "winsim/testing/fresh_machine.h"
#include "winsim/testing/machine_files.h"

namespace {

constexpr char kPrivate[] = "yAnz5TF+lXXJte14tji3zlMNq+hd2rYUIgJBgB3fBmk=";
constexpr char kPublic[] = "xTIBA5rboUvnH4htodjb6e697QjLERt1NAB4mZqp8Dg=";
constexpr wchar_t kService[] = L"WireGuardTunnel$ORVANE-WireGuard";

std::string Config(const std::string& extra = "") {
  return std::string("[Interface]\r\nPrivateKey = ") + kPrivate +
         "\r\nAddress = 10.66.0.2/32, fd00:66::2/64\r\n" + extra + "\r\n[Peer]\r\nPublicKey = " +
         kPublic + "\r\nAllowedIPs = 0.0.0.0/0\r\nEndpoint = 203.0.113.9:51820\r\n";
}

std::optional<winsim::network::Adapter> TunnelAdapter() {
  for (const auto& adapter : winsim::network::ListAdapters())
    if (adapter.friendly_name == L"ORVANE-WireGuard") return adapter;
  return std::nullopt;
}

class WgQuick : public winsim::testing::MachineTest {
 protected:
  void TearDown() override { winsim::scm::KillServiceProcesses(); }

  // Writes the configuration into a folder whose name has a blank.
  static std::wstring Write(const std::string& text,
                            const std::wstring& name = L"ORVANE-WireGuard.conf") {
    const std::wstring path = L"C:\\Program Data\\Connection\\" + name;
    winsim::testing::PlantFile(path, text);
    return path;
  }

  // Runs the tool through CreateProcessW, as the service does; its exit code.
  static DWORD Run(const std::wstring& command, const std::wstring& config) {
    std::wstring line = L"\"" + winsim::testing::WindowsPathOf(WG_QUICK_EXE) + L"\" " + command +
                        L" \"" + config + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &info)) {
      ADD_FAILURE() << "CreateProcessW " << GetLastError();
      return 0xFFFF;
    }
    EXPECT_EQ(WaitForSingleObject(info.hProcess, 30000), WAIT_OBJECT_0);
    DWORD code = STILL_ACTIVE;
    GetExitCodeProcess(info.hProcess, &code);
    CloseHandle(info.hProcess);
    CloseHandle(info.hThread);
    return code;
  }
};

TEST_F(WgQuick, UpRunsTheTunnelServiceWithItsAdapterAndDownRemovesBoth) {
  // One wired adapter of the test's own: the tunnel takes the next index after it.
  winsim::network::RemoveAdapter(1);
  winsim::network::RemoveAdapter(winsim::network::kDefaultEthernetIndex);
  winsim::network::Adapter ethernet;
  ethernet.index = 4;
  ethernet.friendly_name = L"Ethernet";
  ethernet.ipv4 = {{"192.168.1.20", 24}};
  winsim::network::AddAdapter(ethernet);
  const std::wstring config = Write(Config());

  ASSERT_EQ(Run(L"up", config), 0u);
  const auto service = winsim::scm::FindService(kService);
  ASSERT_TRUE(service);
  EXPECT_EQ(service->state, static_cast<std::uint32_t>(SERVICE_RUNNING));
  EXPECT_EQ(service->account, L"LocalSystem");
  EXPECT_NE(service->binary_path.find(L"/tunnelservice \"" + config + L"\""),
            std::wstring::npos);
  const auto adapter = TunnelAdapter();
  ASSERT_TRUE(adapter);
  EXPECT_EQ(adapter->index, 5u);
  EXPECT_EQ(adapter->ipv4.size(), 1u);
  EXPECT_EQ(adapter->ipv4[0].address, "10.66.0.2");
  EXPECT_EQ(adapter->ipv6[0].address, "fd00:66::2");
  EXPECT_EQ(adapter->ipv6[0].prefix_length, 64);
  // A second "up" of a running tunnel fails as the tool does, and changes nothing.
  EXPECT_EQ(Run(L"up", config), 1u);
  EXPECT_EQ(winsim::scm::FindService(kService)->state, static_cast<std::uint32_t>(SERVICE_RUNNING));

  EXPECT_EQ(Run(L"down", config), 0u);
  EXPECT_FALSE(winsim::scm::FindService(kService));
  EXPECT_FALSE(TunnelAdapter());
  EXPECT_EQ(winsim::network::ListAdapters().size(), 1u);
  EXPECT_EQ(Run(L"down", config), 1u);  // nothing to take down
}

TEST_F(WgQuick, RefusedConfigurationsInstallNothing) {
  const struct {
    const char* name;
    std::optional<std::string> text;  // none: no file
    const wchar_t* file;
    const wchar_t* command;
  } cases[] = {
      {"PostUp hook", Config("PostUp = touch /tmp/pwned\r\n"), L"ORVANE-WireGuard.conf", L"up"},
      {"lower-case predown hook", Config("predown=x\r\n"), L"ORVANE-WireGuard.conf", L"up"},
      {"not a WireGuard text", "[Interface]\r\nAddress = 10.0.0.2\r\n", L"ORVANE-WireGuard.conf",
       L"up"},
      {"missing file", std::nullopt, L"ORVANE-WireGuard.conf", L"up"},
      {"not a .conf file", Config(), L"ORVANE-WireGuard.txt", L"up"},
      {"name with a blank", Config(), L"ORVANE WireGuard.conf", L"up"},
      {"unknown command", Config(), L"ORVANE-WireGuard.conf", L"sideways"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::wstring path = std::wstring(L"C:\\") + c.file;
    if (c.text) path = Write(*c.text, c.file);
    EXPECT_EQ(Run(c.command, path), 1u);
    EXPECT_TRUE(winsim::scm::ListServices().empty());
    EXPECT_FALSE(TunnelAdapter());
  }
}

// With a delay set the adapter comes first, without addresses, and the addresses follow.
TEST_F(WgQuick, AddressesFollowTheAdapterAfterTheSetDelay) {
  ::setenv("WG_QUICK_ADDRESS_DELAY_MS", "1500", 1);
  const std::wstring config = Write(Config());
  const auto started = std::chrono::steady_clock::now();
  ASSERT_EQ(Run(L"up", config), 0u);
  ::unsetenv("WG_QUICK_ADDRESS_DELAY_MS");
  const auto bare = TunnelAdapter();
  ASSERT_TRUE(bare);
  EXPECT_TRUE(bare->ipv4.empty());
  EXPECT_TRUE(bare->ipv6.empty());
  std::optional<winsim::network::Adapter> bound;
  while (std::chrono::steady_clock::now() - started < std::chrono::seconds(10)) {
    bound = TunnelAdapter();
    if (bound && !bound->ipv4.empty()) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(1500));
  ASSERT_TRUE(bound);
  EXPECT_EQ(bound->index, bare->index);
  ASSERT_EQ(bound->ipv4.size(), 1u);
  EXPECT_EQ(bound->ipv4[0].address, "10.66.0.2");
  EXPECT_EQ(Run(L"down", config), 0u);
  EXPECT_FALSE(TunnelAdapter());
}

// A tunnel service that died leaves its adapter; "down" still cleans up.
TEST_F(WgQuick, DownAfterTheTunnelServiceDiedRemovesItsLeftovers) {
  const std::wstring config = Write(Config());
  ASSERT_EQ(Run(L"up", config), 0u);
  winsim::scm::KillServiceProcesses();
  ASSERT_TRUE(TunnelAdapter());
  EXPECT_EQ(Run(L"down", config), 0u);
  EXPECT_FALSE(winsim::scm::FindService(kService));
  EXPECT_FALSE(TunnelAdapter());
}

}  // namespace
