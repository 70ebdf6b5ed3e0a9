// The split tunnel inside the real OrvaneService, installed under C:\Program Files\Orvane and
// run by the simulated service manager: the service's own programs pass the kill switch by
// their Windows names; the stop removes the routes the controller added, and a stop that
// arrives during a long VpnPostConnect (the adapter wait, a policy run over many addresses)
// ends it, so the service reaches STOPPED within the wait hint it reported and nothing is made
// after the stop event.
#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <grpcpp/grpcpp.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "service_harness.h"
#include "vpnservice.grpc.pb.h"
#include "win/fwp.h"
#include "winsim/locked_document.h"
#include "winsim/machine.h"
#include "winsim/network.h"
#include "winsim/testing/machine_files.h"
#include "winsim/wfp_classify.h"
#include "winsim/wfp_hooks.h"

namespace {

using namespace std::chrono_literals;

constexpr auto kStopWaitHint = 10000ms;  // the service's STOP_PENDING wait hint
constexpr std::uint32_t kTunnelIndex = 20;

template <typename Condition>
bool Eventually(Condition condition, std::chrono::seconds limit = 60s) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

// The install folder's names as the service sees them: Windows paths.
[[maybe_unused]] std::wstring WindowsName(const std::filesystem::path& host) {
  return winsim::testing::WindowsPathOf(host);
}
[[maybe_unused]] std::wstring WindowsName(const std::wstring& windows) { return windows; }

// Registers OrvaneService by its Windows name, quoted, as the installer does.
installer::ScHandle RegisterService(const std::wstring& exe) {
  installer::ScHandle manager = service_test::OpenManager();
  const std::wstring binary_path = L"\"" + exe + L"\"";
  installer::ScHandle service(CreateServiceW(
      manager.get(), L"OrvaneService", L"Orvane Service Frame", SERVICE_ALL_ACCESS,
      SERVICE_WIN32_OWN_PROCESS, SERVICE_DEMAND_START, SERVICE_ERROR_NORMAL, binary_path.c_str(),
      nullptr, nullptr, L"", nullptr, nullptr));
  EXPECT_TRUE(service) << "CreateServiceW error " << GetLastError();
  return service;
}

std::size_t Filters() { return winsim::wfp::DumpObjects()["filters"].size(); }

// The message of the first log line at or after `from` that starts with `prefix`, as its
// position; npos when there is none.
std::size_t Find(const std::string& log, const std::string& text, std::size_t from = 0) {
  return log.find("] " + text, from);
}

class SplitTunnelInService : public winsim::testing::MachineTest {
 protected:
  void SetUp() override {
    folder_.emplace();
    port_ = service_test::FreePort();
    folder_->WriteConfig(port_);
    service_ = RegisterService(WindowsName(folder_->exe()));
    ASSERT_TRUE(StartServiceW(service_.get(), 0, nullptr)) << GetLastError();
    ASSERT_EQ(service_test::WaitForState(service_.get(), SERVICE_RUNNING).dwCurrentState,
              static_cast<DWORD>(SERVICE_RUNNING))
        << folder_->ReadLog();
  }
  void TearDown() override {
    if (service_) service_test::EnsureStopped(service_.get());
  }

  std::unique_ptr<OrvaneChannel::VpnService::Stub> Stub() const {
    return OrvaneChannel::VpnService::NewStub(grpc::CreateChannel(
        "127.0.0.1:" + std::to_string(port_), grpc::InsecureChannelCredentials()));
  }
  static std::unique_ptr<grpc::ClientContext> Context() {
    auto context = std::make_unique<grpc::ClientContext>();
    context->set_deadline(std::chrono::system_clock::now() + std::chrono::seconds(300));
    return context;
  }

  // VpnPreConnect of a WireGuard connection; the reply's ec.
  int PreConnect(const char* mode, const std::vector<std::string>& ips,
                 bool split_switch = true) const {
    OrvaneChannel::VpnConnectConfig connect;
    connect.set_splittunnelswitch(split_switch ? 1 : 0);
    connect.set_vpnprotocol(1);
    connect.set_splitmode(mode);
    for (const std::string& ip : ips) connect.add_ips(ip);
    OrvaneChannel::CommonReply reply;
    EXPECT_TRUE(Stub()->VpnPreConnect(Context().get(), connect, &reply).ok());
    return reply.ec();
  }
  // VpnPostConnect; the reply's ec, or -1 when the call did not complete (the server went).
  int PostConnect() const {
    OrvaneChannel::CommonReply reply;
    const grpc::Status status =
        Stub()->VpnPostConnect(Context().get(), google::protobuf::Empty(), &reply);
    return status.ok() ? reply.ec() : -1;
  }

  // What wg-quick.exe and the user interface leave once a tunnel is up.
  static void BringTunnelUp() {
    winsim::network::Adapter tunnel;
    tunnel.index = kTunnelIndex;
    tunnel.friendly_name = L"ORVANE-WireGuard";
    tunnel.ipv4 = {{"10.7.0.2", 32}};
    tunnel.type = 53;
    winsim::network::AddAdapter(tunnel);
    winsim::testing::PlantFile(
        L"C:\\Users\\User\\AppData\\Local\\Temp\\ORVANE-WireGuard.conf",
        "[Interface]\r\nAddress = 10.7.0.2\r\nDNS = 10.7.0.1\r\n\r\n[Peer]\r\n"
        "Endpoint = 203.0.113.9:51820\r\n");
  }

  // Sends the stop and returns how long STOPPED took.
  std::chrono::milliseconds StopService() {
    const auto sent = std::chrono::steady_clock::now();
    SERVICE_STATUS status{};
    ControlService(service_.get(), SERVICE_CONTROL_STOP, &status);
    const SERVICE_STATUS stopped = service_test::WaitForState(service_.get(), SERVICE_STOPPED);
    EXPECT_EQ(stopped.dwCurrentState, static_cast<DWORD>(SERVICE_STOPPED));
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                 sent);
  }

  std::optional<service_test::InstallFolder> folder_;
  installer::ScHandle service_;
  int port_ = 0;
};

// A probe of a program's connection outside the tunnel (the wired adapter).
winsim::wfp::ConnectionOutcome Classify(const std::wstring& app, const char* remote,
                                        std::uint16_t port, std::uint8_t protocol) {
  winsim::wfp::Probe probe;
  probe.app_path = app;
  probe.remote_address = remote;
  probe.remote_port = port;
  probe.protocol = protocol;
  probe.interface_index = winsim::network::kDefaultEthernetIndex;
  return winsim::wfp::ClassifyConnection(probe);
}

std::vector<std::string> Addresses(int count) {
  std::vector<std::string> ips;
  for (int i = 0; i < count; ++i) {
    ips.push_back("198.51." + std::to_string(100 + i / 250) + "." + std::to_string(1 + i % 250));
  }
  return ips;
}

// The service's folder is C:\Program Files\Orvane: its own programs there pass the kill switch
// under every name of theirs (one file, one application id), in bypass mode and with the
// switch off, while any other program stays blocked.
TEST_F(SplitTunnelInService, TheOwnProgramsPassTheKillSwitchByTheirWindowsNames) {
  const std::wstring folder = L"C:\\Program Files\\Orvane";
  winsim::testing::PlantFile(folder + L"\\orvane.exe", "user interface");
  winsim::testing::PlantFile(L"C:\\Apps\\browser.exe", "program");
  ASSERT_TRUE(winsim::testing::MachineFileExists(folder + L"\\wg-quick.exe"));
  for (const bool split_switch : {true, false}) {
    SCOPED_TRACE(split_switch ? "bypass" : "switch off");
    ASSERT_EQ(PreConnect("bypass", {}, split_switch), 0);
    BringTunnelUp();
    ASSERT_EQ(PostConnect(), 0);
    for (const wchar_t* wg_quick : {L"C:\\Program Files\\Orvane\\wg-quick.exe",
                                    L"c:/program files/orvane/WG-QUICK.EXE"}) {
      const auto outcome = Classify(wg_quick, "203.0.113.9", 51820, 17);
      EXPECT_TRUE(outcome.permitted);
      EXPECT_EQ(outcome.redirected_to, std::nullopt);
    }
    const auto orvane = Classify(folder + L"\\ORVANE.exe", "203.0.113.9", 443, 6);
    EXPECT_TRUE(orvane.permitted);
    EXPECT_EQ(orvane.redirected_to, std::optional<std::string>("192.168.1.100"));
    EXPECT_FALSE(Classify(L"C:\\Apps\\browser.exe", "203.0.113.9", 51820, 17).permitted);
    OrvaneChannel::CommonReply reply;
    ASSERT_TRUE(
        Stub()->VpnPreDisConnect(Context().get(), google::protobuf::Empty(), &reply).ok());
  }
}

// A bypass connection's host routes would outlive an orderly stop and win over the next
// route-mode connection's tunnel route to the same address.
TEST_F(SplitTunnelInService, AnOrderlyStopLeavesNoRouteOfTheController) {
  const std::vector<winsim::network::Route> routes_before = winsim::network::ListRoutes();
  ASSERT_EQ(PreConnect("bypass", {"198.51.100.7", "203.0.113.5"}), 0);
  BringTunnelUp();
  ASSERT_EQ(PostConnect(), 0);
  ASSERT_EQ(winsim::network::ListRoutes().size(), routes_before.size() + 2);

  EXPECT_LT(StopService(), kStopWaitHint);
  EXPECT_EQ(winsim::network::ListRoutes(), routes_before);
  const std::string log = folder_->ReadLog();
  const std::size_t stop = Find(log, "service stop event");
  ASSERT_NE(stop, std::string::npos);
  EXPECT_NE(Find(log, "clear route config", stop), std::string::npos);
}

// Another client's write transaction: the filtering engine takes the writes of every other
// session only once it ends.
class WfpWriteTransaction {
 public:
  WfpWriteTransaction() {
    if (FwpmEngineOpen0(nullptr, RPC_C_AUTHN_WINNT, nullptr, nullptr, &engine_) != ERROR_SUCCESS) {
      engine_ = nullptr;
    } else if (FwpmTransactionBegin0(engine_, 0) != ERROR_SUCCESS) {
      FwpmEngineClose0(engine_);
      engine_ = nullptr;
    }
  }
  ~WfpWriteTransaction() {
    if (engine_ == nullptr) return;
    FwpmTransactionAbort0(engine_);
    FwpmEngineClose0(engine_);
  }
  WfpWriteTransaction(const WfpWriteTransaction&) = delete;
  WfpWriteTransaction& operator=(const WfpWriteTransaction&) = delete;

  bool holds() const { return engine_ != nullptr; }

 private:
  HANDLE engine_ = nullptr;
};

// A stop while VpnPostConnect adds the filters and routes of 1,000 listed addresses. The run
// is quicker than the test's look at it, so the test holds it where the stop must find it:
// first before its first filter, until its tunnel facts are read; then, with its filters made,
// before its first route, until the stop has reached the controller.
TEST_F(SplitTunnelInService, AStopDuringALongPolicyRunEndsItWithinTheWaitHint) {
  const std::vector<winsim::network::Route> routes_before = winsim::network::ListRoutes();
  ASSERT_EQ(PreConnect("bypass", Addresses(1000)), 0);
  BringTunnelUp();
  auto filters_held = std::make_optional<WfpWriteTransaction>();
  ASSERT_TRUE(filters_held->holds());
  std::atomic<int> post_connect{-2};
  std::thread caller([&] { post_connect = PostConnect(); });
  // GetLocalConfig has read the adapters and routes it needs once it dumps the configuration.
  const bool tunnel_facts_read = Eventually([this] {
    const std::string log = folder_->ReadLog();
    const std::size_t called = Find(log, "postconnect called");
    return called != std::string::npos && Find(log, "config:", called) != std::string::npos;
  });
  // The network document held as another process's route change holds it: the run's
  // CreateIpForwardEntry waits.
  std::optional<winsim::LockedDocument> routes_held;
  if (tunnel_facts_read) routes_held.emplace("network");
  filters_held.reset();
  // Well inside the run: the kill switch is there and the address permits are added.
  const bool running = tunnel_facts_read && Eventually([] { return Filters() > 60; });
  std::thread releaser([&] {
    Eventually([this] {
      return Find(folder_->ReadLog(), "split tunnel: service stop, long steps end") !=
             std::string::npos;
    });
    routes_held.reset();
  });
  const std::chrono::milliseconds took = StopService();
  releaser.join();
  caller.join();
  ASSERT_TRUE(tunnel_facts_read);
  ASSERT_TRUE(running);

  EXPECT_LT(took, kStopWaitHint) << "the STOP_PENDING wait hint";
  EXPECT_EQ(winsim::network::ListRoutes(), routes_before);
  EXPECT_TRUE(Eventually([] { return Filters() == 0; }));
  const std::string log = folder_->ReadLog();
  const std::size_t stop = Find(log, "service stop event");
  ASSERT_NE(stop, std::string::npos);
  // The call ended by the stop answered no success, and made nothing after the stop event that
  // it left behind.
  EXPECT_NE(post_connect.load(), 0);
  EXPECT_NE(Find(log, "service stop: policy run ended", stop), std::string::npos);
  RecordProperty("stop_ms", static_cast<int>(took.count()));
}

// A stop while VpnPostConnect waits for the tunnel's adapter, which never comes.
TEST_F(SplitTunnelInService, AStopDuringTheAdapterWaitEndsItWithinTheWaitHint) {
  const std::vector<winsim::network::Route> routes_before = winsim::network::ListRoutes();
  ASSERT_EQ(PreConnect("bypass", Addresses(3)), 0);
  std::atomic<int> post_connect{-2};
  std::thread caller([&] { post_connect = PostConnect(); });
  ASSERT_TRUE(Eventually([this] {
    return Find(folder_->ReadLog(), "postconnect called") != std::string::npos;
  }));
  std::this_thread::sleep_for(300ms);
  const std::chrono::milliseconds took = StopService();
  caller.join();

  EXPECT_LT(took, kStopWaitHint) << "the STOP_PENDING wait hint";
  EXPECT_NE(post_connect.load(), 0);
  EXPECT_EQ(winsim::network::ListRoutes(), routes_before);
  const std::string log = folder_->ReadLog();
  const std::size_t stop = Find(log, "service stop event");
  ASSERT_NE(stop, std::string::npos);
  // No policy was begun after the stop event.
  EXPECT_EQ(Find(log, "wfp policy:", stop), std::string::npos);
  EXPECT_TRUE(Eventually([] { return Filters() == 0; }));
  RecordProperty("stop_ms", static_cast<int>(took.count()));
}

}  // namespace
