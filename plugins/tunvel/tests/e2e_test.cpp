// The whole road through the plugin host: tunvel_plugin in the host as the Flutter application
// loads it, run unelevated, starts the installed OrvaneService, starts and stops a trojan tunnel
// through the real bridge, and receives the tunnel's end on "vpn_event".
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "plugin_testing.h"
#include "service_harness.h"
#include "winsim/machine.h"
#include "winsim/scm_hooks.h"
#include "winsim/testing/fresh_machine.h"

namespace {
namespace fs = std::filesystem;

constexpr char kPassword[] = "e2e-Plugin-Passw0rd";
constexpr char kWireGuardKey[] = "yAnz5TF+lXXJte14tji3zlMNq+hd2rYUIgJBgB3fBmk=";
// What the installer grants: interactive users may start, stop and query the service.
constexpr wchar_t kServiceSddl[] =
    L"D:(A;;CCLCSWRPWPDTLOCRRC;;;SY)(A;;CCDCLCSWRPWPDTLOCRSDRCWDWO;;;BA)(A;;CCLCSWLOCRRC;;;IU)"
    L"(A;;CCLCSWLOCRRC;;;SU)(A;;RPWPLC;;;IU)";

// plugin_host with its script fed line by line, as a person at a terminal would.
class HostProcess {
 public:
  HostProcess(const std::vector<std::string>& arguments) {
    int in[2], out[2];
    if (::pipe(in) != 0 || ::pipe(out) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(in[0], 0);
      ::dup2(out[1], 1);
      ::dup2(out[1], 2);
      ::close(in[1]);
      ::close(out[0]);
      ::setenv("WINSIM_ELEVATED", "0", 1);  // the application runs without elevation
      std::vector<char*> argv;
      for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
      argv.push_back(nullptr);
      ::execv(argv[0], argv.data());
      ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    to_host_ = in[1];
    from_host_ = out[0];
  }
  ~HostProcess() { Finish(); }

  void Line(const std::string& line) {
    const std::string text = line + "\n";
    ASSERT_EQ(::write(to_host_, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  }

  // Reads until `text` has appeared in the output; false when the host ends first (or hangs).
  bool WaitFor(const std::string& text) {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(90);
    while (output_.find(text, seen_) == std::string::npos) {
      if (std::chrono::steady_clock::now() > limit) return false;
      pollfd ready{from_host_, POLLIN, 0};
      if (::poll(&ready, 1, 100) <= 0) continue;
      char buffer[4096];
      const ssize_t n = ::read(from_host_, buffer, sizeof buffer);
      if (n <= 0) return false;
      output_.append(buffer, static_cast<std::size_t>(n));
    }
    seen_ = output_.find(text, seen_) + text.size();
    return true;
  }

  // Ends the script and answers the host's exit status.
  int Finish() {
    if (pid_ <= 0) return -1;
    ::close(to_host_);
    char buffer[4096];
    ssize_t n = 0;
    while ((n = ::read(from_host_, buffer, sizeof buffer)) > 0)
      output_.append(buffer, static_cast<std::size_t>(n));
    ::close(from_host_);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    exit_code_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return exit_code_;
  }

  const std::string& output() const { return output_; }

 private:
  pid_t pid_ = -1;
  int to_host_ = -1;
  int from_host_ = -1;
  std::string output_;
  std::size_t seen_ = 0;
  int exit_code_ = -1;
};

std::string TrojanSession(const std::string& session_id) {
  const nlohmann::json inner = {
      {"channel_type", 4},
      {"session_id", session_id},
      {"host", "203.0.113.9"},
      {"trojan_vrs", {{"trojan_port", 443}, {"trojan_password", kPassword}}},
      {"routingMode", "bypass"},
      {"urlList", {"games.example"}}};
  return nlohmann::json{{"config", inner.dump()}}.dump();
}

std::string WireGuardSession(const std::string& session_id) {
  const nlohmann::json inner = {
      {"channel_type", 1},
      {"session_id", session_id},
      {"template", std::string("[Interface]\nPrivateKey = ") + kWireGuardKey +
                       "\nAddress = 10.7.0.2/32\n\n[Peer]\n"
                       "PublicKey = xTIBA5rboUvnH4htodjb6e697QjLERt1NAB4mZqp8Dg=\n"
                       "AllowedIPs = 0.0.0.0/0\nEndpoint = 203.0.113.9:51820\n"}};
  return nlohmann::json{{"config", inner.dump()}}.dump();
}

class PluginRoad : public winsim::testing::MachineTest {
 protected:
  void TearDown() override {
    if (service_) service_test::EnsureStopped(service_.get());
    winsim::scm::KillServiceProcesses();
  }

  // As the installer lays it out and registers it, with the grant for interactive users.
  void InstallService(int service_port, int ui_port) {
    folder_.emplace(service_test::LeafLibrary::kPresent);
    folder_->WriteConfig(service_port, ui_port);
    service_ = service_test::CreateOrvaneService(folder_->exe());
    ASSERT_TRUE(service_);
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(kServiceSddl, SDDL_REVISION_1,
                                                                     &descriptor, nullptr));
    EXPECT_TRUE(SetServiceObjectSecurity(service_.get(), DACL_SECURITY_INFORMATION, descriptor));
    LocalFree(descriptor);
  }

  // The application's folder: the plugin, its bridge and the bridge's config\config.json.
  fs::path AppFolder() const {
    const fs::path app = winsim::ProgramFilesDir() / "OrvaneApp";
    fs::create_directories(app / "config");
    for (const char* file : {"tunvel_plugin.dll", "libOrvaneSrvDll.so"})
      fs::copy_file(plugin_testing::BinDir() / file, app / file);
    fs::copy_file(folder_->dir() / "config" / "config.json", app / "config" / "config.json");
    return app;
  }

  std::optional<service_test::InstallFolder> folder_;
  installer::ScHandle service_;
};

TEST_F(PluginRoad, OnInitStartVpnStopEventOnDestroy) {
  const int service_port = service_test::FreePort();
  const int ui_port = service_test::FreePort();
  InstallService(service_port, ui_port);
  const fs::path app = AppFolder();
  const fs::path bin = plugin_testing::BinDir();
  HostProcess host({(bin / "plugin_host").string(), "--plugin",
                    (app / "tunvel_plugin.dll").string(), "--data", (bin / "data").string(),
                    "--timeout", "60000"});

  ASSERT_TRUE(host.WaitFor("loaded ")) << host.output();
  host.Line("listen vpn_event");
  ASSERT_TRUE(host.WaitFor("vpn_event.listen -> success null\n")) << host.output();
  host.Line("call vpn onInit");
  ASSERT_TRUE(host.WaitFor("vpn.onInit -> success 0\n")) << host.output();
  EXPECT_EQ(service_test::WaitForState(service_.get(), SERVICE_RUNNING).dwCurrentState,
            static_cast<DWORD>(SERVICE_RUNNING));

  host.Line("call vpn startVpn '" + TrojanSession("e2e-session") + "'");
  EXPECT_TRUE(host.WaitFor("vpn.startVpn -> success 0\n")) << host.output();
  host.Line("call vpn startVpn '" + TrojanSession("second") + "'");
  EXPECT_TRUE(host.WaitFor("vpn.startVpn -> success 85\n")) << host.output();  // one tunnel runs
  host.Line("call vpn stopVpn");
  EXPECT_TRUE(host.WaitFor("vpn.stopVpn -> success 0\n")) << host.output();
  host.Line("wait 1");
  EXPECT_TRUE(host.WaitFor(
      "event vpn_event success \"{\\\"event\\\": \\\"status_update\\\", \\\"data\\\": "
      "{\\\"status\\\": \\\"DISCONNECTED\\\", \\\"sessionId\\\":\\\"e2e-session\\\"}}\"\n"))
      << host.output();
  EXPECT_TRUE(host.WaitFor("wait -> 1 events\n")) << host.output();
  host.Line("call vpn onDestroy");
  EXPECT_TRUE(host.WaitFor("vpn.onDestroy -> success 0\n")) << host.output();
  EXPECT_EQ(service_test::WaitForState(service_.get(), SERVICE_STOPPED).dwCurrentState,
            static_cast<DWORD>(SERVICE_STOPPED));
  EXPECT_EQ(host.Finish(), 0) << host.output();
  EXPECT_EQ(host.output().find(kPassword), std::string::npos);

  std::ifstream in(winsim::UserLocalAppDataDir(winsim::kInteractiveUser) / "Temp" / "ORVANE" /
                       "Log" / "tunvel_plugin.log",
                   std::ios::binary);
  const std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::size_t at = 0;
  for (const char* line :
       {"===== onInit", "onInit(): rpc start 0", "onInit(): start service (BOOL) 1",
        "===== startVpn", "StartVpn ret 0 ec 0", "StartVpn ret 0 ec 85", "===== StopVpn",
        "send to UI: {\"event\": \"status_update\", \"data\": {\"status\": \"DISCONNECTED\", "
        "\"sessionId\":\"e2e-session\"}}",
        "===== onDestroy", "stop rpc 2"}) {
    at = log.find(line, at);
    ASSERT_NE(at, std::string::npos) << line << "\n" << log;
  }
  EXPECT_NE(log.find("stopVpn ret 0 ec 0"), std::string::npos) << log;
  EXPECT_EQ(log.find(kPassword), std::string::npos);
}

// The same road with a WireGuard tunnel: the tunnel service runs while it is up, and its end
// reaches Dart with the session id.
TEST_F(PluginRoad, WireGuardStartVpnStopVpnDisconnectedEvent) {
  const int service_port = service_test::FreePort();
  const int ui_port = service_test::FreePort();
  InstallService(service_port, ui_port);
  const fs::path app = AppFolder();
  const fs::path bin = plugin_testing::BinDir();
  HostProcess host({(bin / "plugin_host").string(), "--plugin",
                    (app / "tunvel_plugin.dll").string(), "--data", (bin / "data").string(),
                    "--timeout", "60000"});
  ASSERT_TRUE(host.WaitFor("loaded ")) << host.output();
  host.Line("listen vpn_event");
  ASSERT_TRUE(host.WaitFor("vpn_event.listen -> success null\n")) << host.output();
  host.Line("call vpn onInit");
  ASSERT_TRUE(host.WaitFor("vpn.onInit -> success 0\n")) << host.output();
  ASSERT_EQ(service_test::WaitForState(service_.get(), SERVICE_RUNNING).dwCurrentState,
            static_cast<DWORD>(SERVICE_RUNNING));

  host.Line("call vpn startVpn '" + WireGuardSession("wg-plugin") + "'");
  EXPECT_TRUE(host.WaitFor("vpn.startVpn -> success 0\n")) << host.output();
  const auto tunnel = winsim::scm::FindService(L"WireGuardTunnel$ORVANE-WireGuard");
  ASSERT_TRUE(tunnel);
  EXPECT_EQ(tunnel->state, static_cast<std::uint32_t>(SERVICE_RUNNING));
  host.Line("call vpn stopVpn");
  EXPECT_TRUE(host.WaitFor("vpn.stopVpn -> success 0\n")) << host.output();
  host.Line("wait 1");
  EXPECT_TRUE(host.WaitFor(
      "event vpn_event success \"{\\\"event\\\": \\\"status_update\\\", \\\"data\\\": "
      "{\\\"status\\\": \\\"DISCONNECTED\\\", \\\"sessionId\\\":\\\"wg-plugin\\\"}}\"\n"))
      << host.output();
  EXPECT_FALSE(winsim::scm::FindService(L"WireGuardTunnel$ORVANE-WireGuard"));
  host.Line("call vpn onDestroy");
  EXPECT_TRUE(host.WaitFor("vpn.onDestroy -> success 0\n")) << host.output();
  EXPECT_EQ(host.Finish(), 0) << host.output();
  EXPECT_EQ(host.output().find(kWireGuardKey), std::string::npos);
  EXPECT_EQ(folder_->ReadLog().find(kWireGuardKey), std::string::npos);
}

// The unelevated application may start and stop the service, and nothing more.
TEST_F(PluginRoad, WithoutTheGrantTheServiceDoesNotStart) {
  const int service_port = service_test::FreePort();
  const int ui_port = service_test::FreePort();
  folder_.emplace(service_test::LeafLibrary::kPresent);
  folder_->WriteConfig(service_port, ui_port);
  service_ = service_test::CreateOrvaneService(folder_->exe());  // Windows' default descriptor
  const fs::path app = AppFolder();
  const fs::path bin = plugin_testing::BinDir();
  HostProcess host({(bin / "plugin_host").string(), "--plugin",
                    (app / "tunvel_plugin.dll").string(), "--data", (bin / "data").string()});
  host.Line("call vpn onInit");
  EXPECT_TRUE(host.WaitFor("vpn.onInit -> success 0\n")) << host.output();
  host.Line("call vpn onDestroy");
  EXPECT_TRUE(host.WaitFor("vpn.onDestroy -> success 0\n")) << host.output();
  EXPECT_EQ(host.Finish(), 0) << host.output();
  EXPECT_EQ(service_test::QueryStatus(service_.get()).dwCurrentState,
            static_cast<DWORD>(SERVICE_STOPPED));
  std::ifstream in(winsim::UserLocalAppDataDir(winsim::kInteractiveUser) / "Temp" / "ORVANE" /
                       "Log" / "tunvel_plugin.log",
                   std::ios::binary);
  const std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(log.find("onInit(): start service (BOOL) 0"), std::string::npos) << log;
}

// Without a known local application-data folder the plugin has no log file, and none appears
// at the root of the drive or in the current folder.
TEST_F(PluginRoad, NoKnownFolderMeansNoLogFile) {
  const fs::path bin = plugin_testing::BinDir();
  const fs::path work = machine_.root() / "work";
  fs::create_directories(work);
  const std::string command = "cd '" + work.string() + "' && WINSIM_USER=Nobody '" +
                              (bin / "plugin_host").string() + "' --plugin tunvel_plugin --data '" +
                              (bin / "data").string() +
                              "' -c 'call vpn queryGamePath \"x\"' >/dev/null 2>&1";
  EXPECT_EQ(std::system(command.c_str()), 0);
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(machine_.root())) {
    EXPECT_EQ(entry.path().filename().string().find("Log"), std::string::npos) << entry.path();
    EXPECT_EQ(entry.path().extension(), fs::path()) << entry.path();
  }
}

}  // namespace
