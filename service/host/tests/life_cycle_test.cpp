// OrvaneService under the simulated service control manager: the real binary in an install
// folder, started, controlled and stopped as Windows would.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <iterator>
#include <optional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <grpcpp/grpcpp.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "leaf_testing/ui_server.h"
#include "service_harness.h"
#include "vpnservice.grpc.pb.h"
#include "winsim/machine.h"
#include "winsim/scm_hooks.h"
#include "winsim/testing/machine_files.h"

namespace {

using service_test::InstallFolder;
using service_test::LeafLibrary;

// The log lines' message parts, in file order.
std::vector<std::string> Messages(const std::string& log) {
  std::vector<std::string> messages;
  std::size_t start = 0;
  while (start < log.size()) {
    std::size_t end = log.find("\r\n", start);
    if (end == std::string::npos) end = log.size();
    const std::string line = log.substr(start, end - start);
    // "... [thread] [function@line] message"
    const std::size_t at = line.find("] ", line.find("@"));
    if (at != std::string::npos) messages.push_back(line.substr(at + 2));
    start = end + 2;
  }
  return messages;
}

// True when each of `expected` starts some message, in this order.
::testing::AssertionResult InOrder(const std::vector<std::string>& messages,
                                   const std::vector<std::string>& expected) {
  std::size_t next = 0;
  for (const std::string& message : messages) {
    if (next < expected.size() && message.rfind(expected[next], 0) == 0) ++next;
  }
  if (next == expected.size()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "missing or out of order: \"" << expected[next] << "\"";
}

bool Contains(const std::vector<std::string>& messages, const std::string& prefix) {
  for (const std::string& message : messages) {
    if (message.rfind(prefix, 0) == 0) return true;
  }
  return false;
}

grpc::StatusCode CallStartVpn(int port) {
  auto channel =
      grpc::CreateChannel("127.0.0.1:" + std::to_string(port), grpc::InsecureChannelCredentials());
  auto stub = OrvaneChannel::VpnService::NewStub(channel);
  grpc::ClientContext context;
  context.set_deadline(std::chrono::system_clock::now() + std::chrono::seconds(30));
  OrvaneChannel::CommonRequest request;
  OrvaneChannel::CommonReply reply;
  return stub->StartVpn(&context, request, &reply).error_code();
}

// The file's text, "" while it does not exist.
std::string ReadText(const std::wstring& path) {
  if (!winsim::testing::MachineFileExists(path)) return {};
  return winsim::testing::ReadMachineFile(path);
}

// A leaf session as the application sends it.
std::string LeafSessionRequest(const std::string& session_id) {
  const nlohmann::json session = {
      {"channel_type", 4},
      {"session_id", session_id},
      {"host", "203.0.113.9"},
      {"trojan_vrs", {{"trojan_port", 443}, {"trojan_password", "life-cycle-password"}}},
      {"routingMode", "bypass"},
      {"urlList", {"games.example"}}};
  return nlohmann::json{{"config", session.dump()}}.dump();
}

std::unique_ptr<OrvaneChannel::VpnService::Stub> Client(int port) {
  return OrvaneChannel::VpnService::NewStub(
      grpc::CreateChannel("127.0.0.1:" + std::to_string(port), grpc::InsecureChannelCredentials()));
}

// The reply's ec, or -1 when the call itself failed.
int StartVpn(int port, const std::string& config) {
  grpc::ClientContext context;
  context.set_deadline(std::chrono::system_clock::now() + std::chrono::seconds(30));
  OrvaneChannel::CommonRequest request;
  request.set_config(config);
  OrvaneChannel::CommonReply reply;
  return Client(port)->StartVpn(&context, request, &reply).ok() ? reply.ec() : -1;
}

int StopVpn(int port) {
  grpc::ClientContext context;
  context.set_deadline(std::chrono::system_clock::now() + std::chrono::seconds(60));
  OrvaneChannel::CommonReply reply;
  const grpc::Status status = Client(port)->StopVpn(&context, google::protobuf::Empty(), &reply);
  if (!status.ok())
    ADD_FAILURE() << "StopVpn " << status.error_code() << " " << status.error_message();
  return status.ok() ? reply.ec() : -1;
}

class ServiceLifeCycle : public winsim::testing::MachineTest {
 protected:
  void Install(LeafLibrary leaf = LeafLibrary::kPresent, const std::string& name = "Orvane") {
    folder_.emplace(leaf, name);
    service_ = service_test::CreateOrvaneService(folder_->exe());
  }
  void TearDown() override {
    if (service_) service_test::EnsureStopped(service_.get());
  }
  // Starts the service and waits for the first state it settles in after START_PENDING.
  SERVICE_STATUS Start() {
    EXPECT_TRUE(StartServiceW(service_.get(), 0, nullptr)) << "StartServiceW " << GetLastError();
    return Settle();
  }
  // For starts that fail inside ServiceStart: the service connects and reports STOPPED at
  // once, and the simulated manager may answer the start call with 1053 when the stop beats
  // its poll. What counts is the status the service reported, and its log.
  SERVICE_STATUS StartExpectingStop() {
    if (!StartServiceW(service_.get(), 0, nullptr)) {
      EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SERVICE_REQUEST_TIMEOUT));
    }
    return Settle();
  }
  SERVICE_STATUS Settle() {
    SERVICE_STATUS status = service_test::QueryStatus(service_.get());
    while (status.dwCurrentState == SERVICE_START_PENDING) {
      usleep(20 * 1000);
      status = service_test::QueryStatus(service_.get());
    }
    return status;
  }

  std::optional<InstallFolder> folder_;
  installer::ScHandle service_;
};

TEST_F(ServiceLifeCycle, RunsWithTheRpcServerOnTheConfiguredPort) {
  Install();
  const int port = service_test::FreePort();
  folder_->WriteConfig(port);

  const SERVICE_STATUS status = Start();
  EXPECT_EQ(status.dwCurrentState, static_cast<DWORD>(SERVICE_RUNNING));
  EXPECT_EQ(status.dwWin32ExitCode, 0u);
  EXPECT_EQ(status.dwControlsAccepted,
            static_cast<DWORD>(SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_SHUTDOWN));
  EXPECT_EQ(status.dwCheckPoint, 0u);
  EXPECT_EQ(status.dwWaitHint, 0u);
  // The server answers on the configured port.
  EXPECT_EQ(CallStartVpn(port), grpc::StatusCode::OK);

  EXPECT_TRUE(InOrder(Messages(folder_->ReadLog()),
                      {"service start", "start sentry res: ", "leaf log path: "}));
}

TEST_F(ServiceLifeCycle, RunsFromAnInstallFolderNamedOutsideAscii) {
  // The executable's folder, its configuration file and leaf.dll all lie below "Orvané".
  Install(LeafLibrary::kPresent, "Orvan\u00e9");
  const int port = service_test::FreePort();
  folder_->WriteConfig(port);

  const SERVICE_STATUS status = Start();
  EXPECT_EQ(status.dwCurrentState, static_cast<DWORD>(SERVICE_RUNNING));
  EXPECT_EQ(status.dwWin32ExitCode, 0u);
  // Listening on the configured port proves the configuration file was read.
  EXPECT_EQ(CallStartVpn(port), grpc::StatusCode::OK);
  const std::vector<std::string> messages = Messages(folder_->ReadLog());
  EXPECT_TRUE(
      InOrder(messages, {"service start", "start sentry res: 0",
                         "leaf log path: C:\\Program Files\\Orvan\xc3\xa9\\Log\\LeafLog.log"}));
  EXPECT_FALSE(Contains(messages, "leaf load error"));
}

TEST_F(ServiceLifeCycle, StopRunsTheStopSequenceThenReportsStopped) {
  Install();
  const int port = service_test::FreePort();
  folder_->WriteConfig(port);
  ASSERT_EQ(Start().dwCurrentState, static_cast<DWORD>(SERVICE_RUNNING));

  // Watch every status the service goes through on its way down.
  std::atomic<bool> stopped{false};
  std::vector<SERVICE_STATUS> seen;
  std::thread watcher([&] {
    installer::ScHandle own = service_test::OpenOrvaneService(SERVICE_QUERY_STATUS);
    SERVICE_STATUS current{};
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!stopped && std::chrono::steady_clock::now() < limit &&
           QueryServiceStatus(own.get(), &current)) {
      seen.push_back(current);
      stopped = current.dwCurrentState == SERVICE_STOPPED;
    }
  });
  SERVICE_STATUS status{};
  EXPECT_TRUE(ControlService(service_.get(), SERVICE_CONTROL_STOP, &status)) << GetLastError();
  watcher.join();
  seen.push_back(status);
  bool pending_seen = false;
  for (const SERVICE_STATUS& each : seen) {
    if (each.dwCurrentState != SERVICE_STOP_PENDING) continue;
    pending_seen = true;
    EXPECT_EQ(each.dwCheckPoint, 1u);
    EXPECT_EQ(each.dwWaitHint, 10000u);
    EXPECT_EQ(each.dwWin32ExitCode, 0u);
  }
  EXPECT_TRUE(pending_seen);
  status = service_test::WaitForState(service_.get(), SERVICE_STOPPED);
  EXPECT_EQ(status.dwWin32ExitCode, 0u);
  EXPECT_FALSE(service_test::IsListening(port));

  const std::vector<std::string> messages = Messages(folder_->ReadLog());
  EXPECT_TRUE(InOrder(
      messages, {"service start", "start sentry res: ", "leaf log path: ", "service stop event",
                 "try stop wg service", "wg service state 1060", "sentry close res: ",
                 "service stop event set", "service stop event wait return"}));
  // No WireGuard tunnel service exists, so no disconnect is tried.
  EXPECT_FALSE(Contains(messages, "WireGuard is not available"));
}

TEST_F(ServiceLifeCycle, StopStopsTheCalloutDriverAndTheRunningWireGuardTunnel) {
  Install();
  folder_->WriteConfig(service_test::FreePort());
  // Kernel services whose files exist run once started; only their states matter here.
  installer::ScHandle manager = service_test::OpenManager();
  const std::wstring driver_file = folder_->dir() + L"\\Redirex.sys";
  winsim::testing::PlantFile(driver_file, "driver");
  std::vector<installer::ScHandle> others;
  for (const wchar_t* name : {L"Redirex", L"WireGuardTunnel$ORVANE-WireGuard"}) {
    others.emplace_back(CreateServiceW(manager.get(), name, name, SERVICE_ALL_ACCESS,
                                       SERVICE_KERNEL_DRIVER, SERVICE_DEMAND_START,
                                       SERVICE_ERROR_NORMAL, driver_file.c_str(), nullptr,
                                       nullptr, nullptr, nullptr, nullptr));
    ASSERT_TRUE(others.back()) << GetLastError();
    ASSERT_TRUE(StartServiceW(others.back().get(), 0, nullptr)) << GetLastError();
  }
  ASSERT_EQ(Start().dwCurrentState, static_cast<DWORD>(SERVICE_RUNNING));

  SERVICE_STATUS status{};
  ASSERT_TRUE(ControlService(service_.get(), SERVICE_CONTROL_STOP, &status)) << GetLastError();
  service_test::WaitForState(service_.get(), SERVICE_STOPPED);

  EXPECT_EQ(service_test::QueryStatus(others[0].get()).dwCurrentState,
            static_cast<DWORD>(SERVICE_STOPPED));
  // The tunnel is found running and taken down (wg-quick.exe "down") before crash reports close.
  EXPECT_EQ(service_test::QueryStatus(others[1].get()).dwCurrentState,
            static_cast<DWORD>(SERVICE_STOPPED));
  EXPECT_TRUE(InOrder(Messages(folder_->ReadLog()),
                      {"try stop wg service", "wg service state 4", "wg-quick down exit code 0",
                       "send stop event to UI", "sentry close res: ", "service stop event set"}));
}

// A leaf engine that never ends, with a StopVpn waiting for it when the stop arrives: the
// service still reaches STOPPED within the wait hint it reported, and the StopVpn caller is
// told that the stop failed.
TEST_F(ServiceLifeCycle, AHungEngineDoesNotKeepTheServiceFromStopping) {
  Install();
  const int port = service_test::FreePort();
  folder_->WriteConfig(port);
  // The service process inherits this; its engine then takes no notice of leaf_shutdown.
  ASSERT_EQ(::setenv("LEAF_STANDIN_IGNORE_SHUTDOWN", "1", 1), 0);
  const SERVICE_STATUS started = Start();
  ::unsetenv("LEAF_STANDIN_IGNORE_SHUTDOWN");
  ASSERT_EQ(started.dwCurrentState, static_cast<DWORD>(SERVICE_RUNNING));
  ASSERT_EQ(StartVpn(port, LeafSessionRequest("hung")), 0);

  std::atomic<int> stop_vpn{-2};
  std::thread caller([&] { stop_vpn = StopVpn(port); });
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!Contains(Messages(folder_->ReadLog()), "loop try stop leaf (bool) ") &&
         std::chrono::steady_clock::now() < limit) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }

  const auto stop_sent = std::chrono::steady_clock::now();
  SERVICE_STATUS status{};
  EXPECT_TRUE(ControlService(service_.get(), SERVICE_CONTROL_STOP, &status)) << GetLastError();
  status = service_test::WaitForState(service_.get(), SERVICE_STOPPED);
  const auto took = std::chrono::steady_clock::now() - stop_sent;
  caller.join();

  EXPECT_EQ(status.dwWin32ExitCode, 0u);
  EXPECT_LT(took, std::chrono::milliseconds(10000)) << "the STOP_PENDING wait hint";
  EXPECT_EQ(stop_vpn.load(), 1460);  // ERROR_TIMEOUT
  EXPECT_TRUE(InOrder(Messages(folder_->ReadLog()),
                      {"======== StopVpn called", "leaf did not stop in 5000 ms",
                       "leaf stop(bool):0", "service stop event set"}));
}

// The service stops with a leaf tunnel up; the engine is shut down by the exit step at process
// exit, after the service's own statics are gone and before the engine library's are. A use of
// the library's statics after their end shows up here under the sanitizers (whose reports go
// to the service's console output) and, without them, as an engine that was never shut down.
TEST_F(ServiceLifeCycle, AServiceStoppedWithATunnelUpEndsTheEngineCleanlyAtExit) {
  Install();
  const int port = service_test::FreePort();
  folder_->WriteConfig(port);
  ASSERT_EQ(Start().dwCurrentState, static_cast<DWORD>(SERVICE_RUNNING));
  const std::optional<winsim::scm::ServiceSnapshot> running =
      winsim::scm::FindService(L"OrvaneService");
  ASSERT_TRUE(running && running->pid != 0);
  ASSERT_EQ(StartVpn(port, LeafSessionRequest("up-at-exit")), 0);
  const std::wstring engine_log = folder_->dir() + L"\\Log\\LeafLog.log";
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (ReadText(engine_log).find("runtime 1 starting") == std::string::npos &&
         std::chrono::steady_clock::now() < limit) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }

  SERVICE_STATUS status{};
  ASSERT_TRUE(ControlService(service_.get(), SERVICE_CONTROL_STOP, &status)) << GetLastError();
  EXPECT_EQ(service_test::WaitForState(service_.get(), SERVICE_STOPPED).dwWin32ExitCode, 0u);
  const pid_t pid = static_cast<pid_t>(running->pid);
  while (::kill(pid, 0) == 0 && std::chrono::steady_clock::now() < limit + std::chrono::seconds(30))
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_NE(::kill(pid, 0), 0) << "the service process did not end";

  EXPECT_NE(ReadText(engine_log).find("runtime 1 shut down"), std::string::npos);
  // The service manager's record of the process's console, a file of the machine's own.
  std::ifstream console_file(winsim::StateDir() / "scm" / "OrvaneService.console.log");
  const std::string console(std::istreambuf_iterator<char>(console_file), {});
  EXPECT_EQ(console.find("Sanitizer"), std::string::npos) << console;
}

// Ping requests of both kinds, in the service's own process, over loopback only.
int PingVpnNodes(int port, const std::string& text) {
  grpc::ClientContext context;
  context.set_deadline(std::chrono::system_clock::now() + std::chrono::seconds(30));
  OrvaneChannel::CommonRequest request;
  request.set_config(text);
  OrvaneChannel::CommonReply reply;
  return Client(port)->PingVpnNodes(&context, request, &reply).ok() ? reply.ec() : -1;
}

std::string PingRequest(int protocol, int nodes, const std::string& subnet) {
  nlohmann::json request = {{"nodes", nlohmann::json::array()},
                            {"password", "ping-password"},
                            {"port", service_test::FreePort()},  // nothing listens: refused
                            {"timeout", 500}};
  for (int i = 1; i <= nodes; ++i) {
    request["nodes"].push_back({{"id", std::to_string(i)},
                                {"host", subnet + std::to_string(i)},
                                {"protocolType", protocol}});
  }
  return request.dump();
}

// Detached ping threads, ICMP and leaf, still measuring and blocked in calls to a user interface
// that does not answer when the service is stopped: the stop waits for them, and the process
// ends without one of them touching the log or the channel after exit has destroyed them. Over
// several runs, since the race is one of timing.
TEST_F(ServiceLifeCycle, AServiceStoppedWhilePingsOfBothKindsRunEndsCleanly) {
  Install();
  leaf_testing::UiServer ui;
  ui.Hold();
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const int port = service_test::FreePort();
    folder_->WriteConfig(port, ui.port());
    ASSERT_EQ(Start().dwCurrentState, static_cast<DWORD>(SERVICE_RUNNING));
    const std::optional<winsim::scm::ServiceSnapshot> running =
        winsim::scm::FindService(L"OrvaneService");
    ASSERT_TRUE(running && running->pid != 0);
    const std::size_t before = ui.Received().size();
    for (int request = 0; request < 2; ++request) {
      ASSERT_EQ(PingVpnNodes(port, PingRequest(1, 40, "127.0.4.")), 0);
      ASSERT_EQ(PingVpnNodes(port, PingRequest(4, 40, "127.0.5.")), 0);
    }
    // Some results are on their way to the user interface, which holds them.
    ASSERT_TRUE(ui.WaitForCount(before + 1));

    SERVICE_STATUS status{};
    ASSERT_TRUE(ControlService(service_.get(), SERVICE_CONTROL_STOP, &status)) << GetLastError();
    EXPECT_EQ(service_test::WaitForState(service_.get(), SERVICE_STOPPED).dwWin32ExitCode, 0u);
    const pid_t pid = static_cast<pid_t>(running->pid);
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (::kill(pid, 0) == 0 && std::chrono::steady_clock::now() < limit)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_NE(::kill(pid, 0), 0) << "the service process did not end";

    // Every ping thread got to its last line before the process ended.
    const std::vector<std::string> messages = Messages(folder_->ReadLog());
    const auto count = [&](const std::string& text) {
      return std::count(messages.begin(), messages.end(), text);
    };
    EXPECT_EQ(count("task over"), 2 * (round + 1));
    EXPECT_EQ(count("over"), 2 * (round + 1));
    EXPECT_FALSE(Contains(messages, "ping threads still running"));
    std::ifstream console_file(winsim::StateDir() / "scm" / "OrvaneService.console.log");
    const std::string console(std::istreambuf_iterator<char>(console_file), {});
    EXPECT_EQ(console.find("Sanitizer"), std::string::npos) << console;
  }
}

// A request's text that holds a line end and a whole log line of its own: the service log
// keeps it inside the line that logs it, escaped, and shows no stop that never happened.
TEST_F(ServiceLifeCycle, AForgedLogLineInARequestStaysInsideItsOwnLine) {
  Install();
  const int port = service_test::FreePort();
  folder_->WriteConfig(port);
  ASSERT_EQ(Start().dwCurrentState, static_cast<DWORD>(SERVICE_RUNNING));

  const std::string forged =
      "user-1\r\n2026-12-14 10:00:00.000 INFO  [1] [ServiceCtrlHandler@150] service stop event";
  grpc::ClientContext context;
  context.set_deadline(std::chrono::system_clock::now() + std::chrono::seconds(30));
  OrvaneChannel::CommonRequest request;
  request.set_id(1);
  request.set_config(forged);
  OrvaneChannel::CommonReply reply;
  ASSERT_TRUE(Client(port)->UniversalMessage(&context, request, &reply).ok());

  const std::vector<std::string> messages = Messages(folder_->ReadLog());
  EXPECT_FALSE(Contains(messages, "service stop event"));
  EXPECT_TRUE(Contains(messages,
                       "set sentry user id:user-1\\r\\n2026-12-14 10:00:00.000 INFO  [1] "
                       "[ServiceCtrlHandler@150] service stop event"));
}

TEST_F(ServiceLifeCycle, InterrogateReReportsTheStatusOnly) {
  Install();
  const int port = service_test::FreePort();
  folder_->WriteConfig(port);
  ASSERT_EQ(Start().dwCurrentState, static_cast<DWORD>(SERVICE_RUNNING));

  SERVICE_STATUS status{};
  ASSERT_TRUE(ControlService(service_.get(), SERVICE_CONTROL_INTERROGATE, &status))
      << GetLastError();
  EXPECT_EQ(status.dwCurrentState, static_cast<DWORD>(SERVICE_RUNNING));
  EXPECT_EQ(service_test::QueryStatus(service_.get()).dwCurrentState,
            static_cast<DWORD>(SERVICE_RUNNING));
  EXPECT_EQ(CallStartVpn(port), grpc::StatusCode::OK);
  EXPECT_FALSE(Contains(Messages(folder_->ReadLog()), "service stop event"));
}

TEST_F(ServiceLifeCycle, TakenPortStopsTheServiceWithAnError) {
  Install();
  // The other listener allows port sharing; the service must still not get the port.
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  const int on = 1;
  ASSERT_EQ(::setsockopt(fd, SOL_SOCKET, SO_REUSEPORT, &on, sizeof(on)), 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
  ASSERT_EQ(::listen(fd, 4), 0);
  socklen_t length = sizeof(address);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  folder_->WriteConfig(ntohs(address.sin_port));

  const SERVICE_STATUS status = StartExpectingStop();
  ::close(fd);
  EXPECT_EQ(status.dwCurrentState, static_cast<DWORD>(SERVICE_STOPPED));
  EXPECT_EQ(status.dwWin32ExitCode, 10048u);  // WSAEADDRINUSE
  EXPECT_TRUE(Contains(Messages(folder_->ReadLog()), "GRPC port is not available"));
}

TEST_F(ServiceLifeCycle, MissingLeafLibraryStopsWithCode2) {
  Install(LeafLibrary::kMissing);
  const int port = service_test::FreePort();
  folder_->WriteConfig(port);

  const SERVICE_STATUS status = StartExpectingStop();
  EXPECT_EQ(status.dwCurrentState, static_cast<DWORD>(SERVICE_STOPPED));
  EXPECT_EQ(status.dwWin32ExitCode, 2u);
  EXPECT_FALSE(service_test::IsListening(port));
  EXPECT_TRUE(InOrder(Messages(folder_->ReadLog()),
                      {"service start", "can not find target dll: ", "leaf load error"}));
}

TEST_F(ServiceLifeCycle, MissingEntryPointStopsWithCode126) {
  Install(LeafLibrary::kMissingEntryPoint);
  const int port = service_test::FreePort();
  folder_->WriteConfig(port);

  const SERVICE_STATUS status = StartExpectingStop();
  EXPECT_EQ(status.dwCurrentState, static_cast<DWORD>(SERVICE_STOPPED));
  EXPECT_EQ(status.dwWin32ExitCode, 126u);
  EXPECT_FALSE(service_test::IsListening(port));
  EXPECT_TRUE(InOrder(Messages(folder_->ReadLog()),
                      {"GetProcAddress leaf_ping failed: 127", "leaf load error"}));
}

TEST_F(ServiceLifeCycle, WithoutConfigurationListensOnTheDefaultPort) {
  if (service_test::IsListening(50156)) GTEST_SKIP() << "port 50156 is in use on this machine";
  Install();  // no config\config.json

  ASSERT_EQ(Start().dwCurrentState, static_cast<DWORD>(SERVICE_RUNNING));
  EXPECT_EQ(CallStartVpn(50156), grpc::StatusCode::OK);
}

TEST_F(ServiceLifeCycle, StartedFromAConsoleMakesTheLogFolderAndExits) {
  folder_.emplace(LeafLibrary::kPresent);
  const service_test::CommandResult result = folder_->Run(std::nullopt);
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.output, "");
  const DWORD attributes = GetFileAttributesW((folder_->dir() + L"\\Log").c_str());
  EXPECT_TRUE(attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0);
  // The log file is made with the first line, which this run never writes.
  EXPECT_FALSE(winsim::testing::MachineFileExists(folder_->log_file()));
}

}  // namespace
