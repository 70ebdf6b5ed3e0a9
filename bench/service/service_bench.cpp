// Start and stop latency of OrvaneService under the simulated service manager: StartServiceW
// until RUNNING is reported, and a STOP control until STOPPED is reported.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

#include <benchmark/benchmark.h>

#include "installer/sc_handle.h"
#include "win/svc.h"
#include "winsim/machine.h"
#include "winsim/testing/fresh_machine.h"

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
    const fs::path dir = winsim::ProgramFilesDir() / "Orvane";
    fs::create_directories(dir / "config");
    fs::copy_file(bin / "OrvaneService.exe", dir / "OrvaneService.exe");
    fs::copy_file(bin / "leaf.dll", dir / "leaf.dll");
    for (const fs::directory_entry& entry : fs::directory_iterator(bin)) {
      if (entry.path().extension() == ".so")
        fs::copy_file(entry.path(), dir / entry.path().filename());
    }
    std::ofstream(dir / "config" / "config.json")
        << R"({"VpnService": {"port": )" << FreePort() << "}}";

    manager_ = ScHandle(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS));
    std::wstring binary_path(1, L'"');
    binary_path += (dir / "OrvaneService.exe").wstring();
    binary_path += L'"';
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

  winsim::testing::FreshMachine machine_;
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
BENCHMARK(BM_ServiceStop)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

}  // namespace

BENCHMARK_MAIN();
