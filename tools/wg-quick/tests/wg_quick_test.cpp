// The tool as a program on a fresh machine: the tunnel service in the service database and the
// tunnel's adapter in the machine's network.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>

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

  // Writes the configuration into a folder whose name has a blank; its Windows path.
  static std::wstring Write(const std::string& text,
                            const std::string& name = "ORVANE-WireGuard.conf") {
    const std::wstring path =
        L"C:\\Program Data\\Connection\\" + std::wstring(name.begin(), name.end());
    winsim::testing::PlantFile(path, text);
    return path;
  }

  // Runs the tool through CreateProcessW, as the service does; its exit code.
  DWORD Run(const std::string& command, const std::wstring& config) {
    std::wstring line = L"\"" + winsim::testing::WindowsPathOf(WG_QUICK_EXE) + L"\" " +
                        std::wstring(command.begin(), command.end()) + L" \"" + config + L"\"";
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

  ASSERT_EQ(Run("up", config), 0u);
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
  EXPECT_EQ(Run("up", config), 1u);
  EXPECT_EQ(winsim::scm::FindService(kService)->state, static_cast<std::uint32_t>(SERVICE_RUNNING));

  EXPECT_EQ(Run("down", config), 0u);
  EXPECT_FALSE(winsim::scm::FindService(kService));
  EXPECT_FALSE(TunnelAdapter());
  EXPECT_EQ(winsim::network::ListAdapters().size(), 1u);
  EXPECT_EQ(Run("down", config), 1u);  // nothing to take down
}

TEST_F(WgQuick, RefusedConfigurationsInstallNothing) {
  const struct {
    const char* name;
    std::optional<std::string> text;  // none: no file
    const char* file;
    const char* command;
  } cases[] = {
      {"PostUp hook", Config("PostUp = touch /tmp/pwned\r\n"), "ORVANE-WireGuard.conf", "up"},
      {"lower-case predown hook", Config("predown=x\r\n"), "ORVANE-WireGuard.conf", "up"},
      {"not a WireGuard text", "[Interface]\r\nAddress = 10.0.0.2\r\n", "ORVANE-WireGuard.conf",
       "up"},
      {"missing file", std::nullopt, "ORVANE-WireGuard.conf", "up"},
      {"not a .conf file", Config(), "ORVANE-WireGuard.txt", "up"},
      {"name with a blank", Config(), "ORVANE WireGuard.conf", "up"},
      {"unknown command", Config(), "ORVANE-WireGuard.conf", "sideways"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = c.file;
    std::wstring path = L"C:\\Elsewhere\\" + std::wstring(file.begin(), file.end());
    if (c.text) path = Write(*c.text, c.file);
    EXPECT_EQ(Run(c.command, path), 1u);
    EXPECT_TRUE(winsim::scm::ListServices().empty());
    EXPECT_FALSE(TunnelAdapter());
  }
}

// A tunnel service that died leaves its adapter; "down" still cleans up.
TEST_F(WgQuick, DownAfterTheTunnelServiceDiedRemovesItsLeftovers) {
  const std::wstring config = Write(Config());
  ASSERT_EQ(Run("up", config), 0u);
  winsim::scm::KillServiceProcesses();
  ASSERT_TRUE(TunnelAdapter());
  EXPECT_EQ(Run("down", config), 0u);
  EXPECT_FALSE(winsim::scm::FindService(kService));
  EXPECT_FALSE(TunnelAdapter());
}

}  // namespace
