// Start and stop latency of OrvaneService under the simulated service manager: StartServiceW
// until RUNNING is reported, and a STOP control until STOPPED is reported; the stop with no
// client, with an idle client connected (as the application's bridge keeps its channel), and
// with a leaf tunnel up.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

#include <benchmark/benchmark.h>
#include <grpcpp/grpcpp.h>
#include <nlohmann/json.hpp>

#include "installer/sc_handle.h"
#include "vpnservice.grpc.pb.h"
#include "win/svc.h"
#include "winsim/machine.h"
#include "winsim/testing/fresh_machine.h"
#include "winsim/testing/machine_files.h"

namespace {

namespace fs = std::filesystem;
using installer::ScHandle;

int FreePort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address));
  socklen_t length = sizeof(address);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(fd);
  return ntohs(address.sin_port);
}

// One fresh machine with OrvaneService installed, shared by the benchmarks of a run.
class InstalledService {
 public:
  InstalledService() {
    const fs::path bin = fs::read_symlink("/proc/self/exe").parent_path();
    const std::wstring dir = L"C:\\Program Files\\Orvane";
    winsim::testing::MakeMachineFolder(dir + L"\\config");
    // Programs and libraries are copied as host files, so that they stay runnable and loadable.
    const fs::path host = winsim::testing::HostPathOf(dir);
    fs::copy_file(bin / "OrvaneService.exe", host / "OrvaneService.exe");
    fs::copy_file(bin / "leaf.dll", host / "leaf.dll");
    for (const fs::directory_entry& entry : fs::directory_iterator(bin)) {
      if (entry.path().extension() == ".so")
        fs::copy_file(entry.path(), host / entry.path().filename());
    }
    port_ = FreePort();
    winsim::testing::PlantFile(dir + L"\\config\\config.json",
                               R"({"VpnService": {"port": )" + std::to_string(port_) + "}}");

    manager_ = ScHandle(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS));
    const std::wstring binary_path = L"\"" + dir + L"\\OrvaneService.exe\"";
    service_ = ScHandle(CreateServiceW(
        manager_.get(), L"OrvaneService", L"Orvane Service Frame", SERVICE_ALL_ACCESS,
        SERVICE_WIN32_OWN_PROCESS, SERVICE_DEMAND_START, SERVICE_ERROR_NORMAL, binary_path.c_str(),
        nullptr, nullptr, L"", nullptr, nullptr));
    if (!service_) throw std::runtime_error("CreateServiceW failed");
  }

  void Start() {
    if (!StartServiceW(service_.get(), 0, nullptr)) throw std::runtime_error("start failed");
    WaitFor(SERVICE_RUNNING);
  }
  // A client channel with one call made, so its connection is open and then idle.
  std::unique_ptr<OrvaneChannel::VpnService::Stub> Connect() {
    auto stub = OrvaneChannel::VpnService::NewStub(grpc::CreateChannel(
        "127.0.0.1:" + std::to_string(port_), grpc::InsecureChannelCredentials()));
    OrvaneChannel::CommonRequest request;
    request.set_id(2);  // an id the service ignores
    Call(&OrvaneChannel::VpnService::Stub::UniversalMessage, *stub, request);
    return stub;
  }
  // Brings a leaf tunnel up through StartVpn.
  void StartTunnel(OrvaneChannel::VpnService::Stub& stub) {
    const nlohmann::json session = {
        {"channel_type", 4},
        {"session_id", "bench"},
        {"host", "203.0.113.9"},
        {"trojan_vrs", {{"trojan_port", 443}, {"trojan_password", "bench-password"}}},
        {"routingMode", "bypass"},
        {"urlList", {"games.example"}}};
    OrvaneChannel::CommonRequest request;
    request.set_config(nlohmann::json{{"config", session.dump()}}.dump());
    if (Call(&OrvaneChannel::VpnService::Stub::StartVpn, stub, request) != 0) {
      throw std::runtime_error("StartVpn failed");
    }
  }
  void Stop() {
    SERVICE_STATUS status{};
    if (!ControlService(service_.get(), SERVICE_CONTROL_STOP, &status)) {
      throw std::runtime_error("stop failed");
    }
    WaitFor(SERVICE_STOPPED);
  }

 private:
  void WaitFor(DWORD state) {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    SERVICE_STATUS status{};
    while (QueryServiceStatus(service_.get(), &status) && status.dwCurrentState != state) {
      if (std::chrono::steady_clock::now() > limit) throw std::runtime_error("state not reached");
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }

  template <typename Method>
  static int Call(Method method, OrvaneChannel::VpnService::Stub& stub,
                  const OrvaneChannel::CommonRequest& request) {
    grpc::ClientContext context;
    context.set_deadline(std::chrono::system_clock::now() + std::chrono::seconds(10));
    OrvaneChannel::CommonReply reply;
    if (!(stub.*method)(&context, request, &reply).ok()) throw std::runtime_error("call failed");
    return reply.ec();
  }

  winsim::testing::FreshMachine machine_;
  int port_ = 0;
  ScHandle manager_;
  ScHandle service_;
};

InstalledService& Installed() {
  static InstalledService installed;
  return installed;
}

void BM_ServiceStart(benchmark::State& state) {
  InstalledService& service = Installed();
  for (auto _ : state) {
    service.Start();
    state.PauseTiming();
    service.Stop();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_ServiceStart)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

void BM_ServiceStop(benchmark::State& state) {
  InstalledService& service = Installed();
  for (auto _ : state) {
    state.PauseTiming();
    service.Start();
    state.ResumeTiming();
    service.Stop();
  }
}
BENCHMARK(BM_ServiceStop)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1)
    ->Repetitions(10)
    ->DisplayAggregatesOnly(true);

// The application's bridge keeps its channel open and idle while the service stops.
void BM_ServiceStopIdleClient(benchmark::State& state) {
  InstalledService& service = Installed();
  for (auto _ : state) {
    state.PauseTiming();
    service.Start();
    auto client = service.Connect();
    state.ResumeTiming();
    service.Stop();
  }
}
BENCHMARK(BM_ServiceStopIdleClient)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1)
    ->Repetitions(10)
    ->DisplayAggregatesOnly(true);

// A leaf tunnel runs while the service stops; the client that started it has gone.
void BM_ServiceStopTunnelUp(benchmark::State& state) {
  InstalledService& service = Installed();
  for (auto _ : state) {
    state.PauseTiming();
    service.Start();
    service.StartTunnel(*service.Connect());
    state.ResumeTiming();
    service.Stop();
  }
}
BENCHMARK(BM_ServiceStopTunnelUp)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1)
    ->Repetitions(10)
    ->DisplayAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();
