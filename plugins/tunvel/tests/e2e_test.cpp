// The whole road through the plugin host: tunvel_plugin in the host as the Flutter application
// loads it, run unelevated, starts the installed OrvaneService, starts and stops a trojan tunnel
// through the real bridge, and receives the tunnel's end on "vpn_event".
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "plugin_testing.h"
#include "winsim/testing/machine_files.h"
#include "service_harness.h"
#include "winsim/machine.h"
#include "winsim/scm_hooks.h"
#include "winsim/testing/fresh_machine.h"
#include "winsim/testing/network_namespace.h"

namespace {

// A host file (a built program's data) as the plugin host takes it: by its Windows path.
std::string WindowsArgument(const std::filesystem::path& host) {
  const std::wstring wide = winsim::testing::WindowsPathOf(host);
  return std::string(wide.begin(), wide.end());  // Z:\\... of the build tree is ASCII
}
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
  std::string AppFolder() const {
    const std::wstring app = L"C:\\Program Files\\OrvaneApp";
    for (const wchar_t* file : {L"tunvel_plugin.dll", L"libOrvaneSrvDll.so"}) {
      winsim::testing::PlantFile(
          app + L"\\" + file, winsim::testing::ReadMachineFile(
                                  winsim::testing::WindowsPathOf(plugin_testing::BinDir() / file)));
    }
    winsim::testing::PlantFile(
        app + L"\\config\\config.json",
        winsim::testing::ReadMachineFile(folder_->dir() + L"\\config\\config.json"));
    return R"(C:\Program Files\OrvaneApp)";
  }

  std::optional<service_test::InstallFolder> folder_;
  installer::ScHandle service_;
};

TEST_F(PluginRoad, OnInitStartVpnStopEventOnDestroy) {
  const int service_port = service_test::FreePort();
  const int ui_port = service_test::FreePort();
  InstallService(service_port, ui_port);
  const std::string app = AppFolder();
  const fs::path bin = plugin_testing::BinDir();
  HostProcess host({(bin / "plugin_host").string(), "--plugin", app + "\\tunvel_plugin.dll",
                    "--data", WindowsArgument(bin / "data"), "--timeout", "60000"});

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
  const std::string app = AppFolder();
  const fs::path bin = plugin_testing::BinDir();
  HostProcess host({(bin / "plugin_host").string(), "--plugin", app + "\\tunvel_plugin.dll",
                    "--data", WindowsArgument(bin / "data"), "--timeout", "60000"});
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
  const std::string app = AppFolder();
  const fs::path bin = plugin_testing::BinDir();
  HostProcess host({(bin / "plugin_host").string(), "--plugin", app + "\\tunvel_plugin.dll",
                    "--data", WindowsArgument(bin / "data")});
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
                              WindowsArgument(bin / "data") +
                              "' -c 'call vpn queryGamePath \"x\"' >/dev/null 2>&1";
  EXPECT_EQ(std::system(command.c_str()), 0);
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(machine_.root())) {
    EXPECT_EQ(entry.path().filename().string().find("Log"), std::string::npos) << entry.path();
    EXPECT_EQ(entry.path().extension(), fs::path()) << entry.path();
  }
}

// Node pings through pingNodes: the request goes unparsed through the plugin and the bridge to
// the service, and each node's result comes back as one "ping_result" event on "vpn_event".
class PluginPings : public PluginRoad {
 protected:
  // The service installed and started through onInit, with the event stream listened to.
  void Start() {
    const int service_port = service_test::FreePort();
    const int ui_port = service_test::FreePort();
    InstallService(service_port, ui_port);
    const std::string app = AppFolder();
    const fs::path bin = plugin_testing::BinDir();
    host_.emplace(std::vector<std::string>{(bin / "plugin_host").string(), "--plugin",
                                           app + "\\tunvel_plugin.dll", "--data",
                                           WindowsArgument(bin / "data"), "--timeout", "60000"});
    ASSERT_TRUE(host_->WaitFor("loaded ")) << host_->output();
    host_->Line("listen vpn_event");
    ASSERT_TRUE(host_->WaitFor("vpn_event.listen -> success null\n")) << host_->output();
    host_->Line("call vpn onInit");
    ASSERT_TRUE(host_->WaitFor("vpn.onInit -> success 0\n")) << host_->output();
    // RUNNING comes once the RPC server listens; a request before that would be lost, since
    // pingNodes answers the same text whatever the bridge reports.
    ASSERT_EQ(service_test::WaitForState(service_.get(), SERVICE_RUNNING).dwCurrentState,
              static_cast<DWORD>(SERVICE_RUNNING));
  }

  // Sends the request and waits for `count` events; answers the results by node id.
  std::map<int, int> Ping(const nlohmann::json& request, int count) {
    host_->Line("call vpn pingNodes '" + request.dump() + "'");
    EXPECT_TRUE(host_->WaitFor("vpn.pingNodes -> success \"{\\\"nodes\\\":[]}\"\n"))
        << host_->output();
    host_->Line("wait " + std::to_string(count) + " 60000");
    EXPECT_TRUE(host_->WaitFor("wait -> " + std::to_string(count) + " events\n"))
        << host_->output() << ServiceLog();
    std::map<int, int> results;
    static const std::regex event(
        R"(event vpn_event success "\{\\"event\\": \\"ping_result\\", \\"data\\": )"
        R"(\{\\"id\\": (-?[0-9]+),\\"ping\\":(-?[0-9]+)\}\}")");
    const std::string& out = host_->output();
    for (auto it = std::sregex_iterator(out.begin(), out.end(), event);
         it != std::sregex_iterator(); ++it) {
      EXPECT_TRUE(results.emplace(std::stoi((*it)[1]), std::stoi((*it)[2])).second)
          << "node " << (*it)[1] << " reported twice";
    }
    return results;
  }

  std::string ServiceLog() const { return folder_->ReadLog(); }

  void Stop() {
    host_->Line("call vpn onDestroy");
    EXPECT_TRUE(host_->WaitFor("vpn.onDestroy -> success 0\n")) << host_->output();
    EXPECT_EQ(host_->Finish(), 0) << host_->output();
  }

  std::optional<HostProcess> host_;
};

// A TCP listener on one loopback address; closed() leaves the port with nobody listening.
class Listener {
 public:
  Listener(const char* address, int port) : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
    const int yes = 1;
    ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_port = htons(static_cast<std::uint16_t>(port));
    ::inet_pton(AF_INET, address, &at.sin_addr);
    listening_ =
        ::bind(fd_, reinterpret_cast<sockaddr*>(&at), sizeof at) == 0 && ::listen(fd_, 16) == 0;
  }
  ~Listener() { ::close(fd_); }
  bool listening() const { return listening_; }

 private:
  int fd_;
  bool listening_ = false;
};

TEST_F(PluginPings, TrojanNodesAreMeasuredByTheEngineAndAClosedPortIsUnanswered) {
  const int port = service_test::FreePort();
  const Listener first("127.0.0.2", port), second("127.0.0.3", port);
  ASSERT_TRUE(first.listening() && second.listening());
  Start();
  const nlohmann::json request = {
      {"nodes",
       {{{"id", "1"}, {"host", "127.0.0.2"}, {"protocolType", 4}},
        {{"id", "2"}, {"host", "127.0.0.3"}, {"protocolType", 4}},
        {{"id", "3"}, {"host", "127.0.0.4"}, {"protocolType", 4}}}},  // nobody listens there
      {"password", kPassword},
      {"port", port},
      {"timeout", 2000}};
  const std::map<int, int> results = Ping(request, 3);
  ASSERT_EQ(results.size(), 3u) << host_->output();
  EXPECT_GE(results.at(1), 0);
  EXPECT_LT(results.at(1), 3000);  // the engine's connect limit
  EXPECT_GE(results.at(2), 0);
  EXPECT_LT(results.at(2), 3000);
  EXPECT_EQ(results.at(3), 65535);
  Stop();
  EXPECT_EQ(host_->output().find(kPassword), std::string::npos);
}

TEST_F(PluginPings, FortyIcmpNodesOnLoopbackGiveFortyResults) {
  Start();
  nlohmann::json request = {{"nodes", nlohmann::json::array()}, {"timeout", 2000}};
  for (int i = 1; i <= 40; ++i) {
    request["nodes"].push_back(
        {{"id", std::to_string(i)}, {"host", "127.0.4." + std::to_string(i)}, {"protocolType", 1}});
  }
  const std::map<int, int> results = Ping(request, 40);
  ASSERT_EQ(results.size(), 40u) << host_->output();
  for (const auto& [id, ping] : results) {
    EXPECT_GE(id, 1);
    EXPECT_LE(id, 40);
    EXPECT_GE(ping, 0) << id;
    EXPECT_LT(ping, 2000) << id << " (the service needs an ICMP socket: run as root)";
  }
  Stop();
}

// The whole road in a network namespace of the test's own, whose kernel ignores echo requests:
// every node is reported unanswered after its two attempts, sixteen nodes at a time.
TEST_F(PluginPings, SilentIcmpNodesAreUnansweredAfterTheirTimeOutsInWavesOfSixteen) {
  std::string why;
  if (!winsim::testing::EnterOwnNetworkNamespace(why)) GTEST_SKIP() << why;
  ASSERT_TRUE(winsim::testing::IgnoreEchoRequests());
  Start();
  constexpr int kNodes = 20;
  constexpr int kTimeoutMs = 1000;  // the waits, not the sanitizers, decide the time taken
  nlohmann::json request = {{"nodes", nlohmann::json::array()}, {"timeout", kTimeoutMs}};
  for (int i = 1; i <= kNodes; ++i) {
    request["nodes"].push_back(
        {{"id", std::to_string(i)}, {"host", "127.0.5." + std::to_string(i)}, {"protocolType", 1}});
  }
  const auto start = std::chrono::steady_clock::now();
  const std::map<int, int> results = Ping(request, kNodes);
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - start);
  ASSERT_EQ(results.size(), static_cast<std::size_t>(kNodes)) << host_->output();
  for (const auto& [id, ping] : results) EXPECT_EQ(ping, 65535) << id;
  // ceil(20 / 16) = 2 waves of 2 attempts; one node after the other would take 20 x 2; the
  // bound is half of that.
  EXPECT_GE(took.count(), 2 * 2 * kTimeoutMs - 50);
  EXPECT_LT(took.count(), kNodes * kTimeoutMs);
  Stop();
}

}  // namespace
