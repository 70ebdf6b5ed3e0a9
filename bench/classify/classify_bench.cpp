// Classification of one probe by the simulated engine against a policy-shaped filter set built
// through Sievra: private networks, DHCP, tunnel, loopback, DNS blocks, block-all, and a number
// of program and address permits (the argument).
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

#include <benchmark/benchmark.h>

#include "sievra/sievra.h"
#include "winsim/machine.h"
#include "winsim/testing/fresh_machine.h"
#include "winsim/wfp_classify.h"

namespace {

constexpr GUID kProviderKey = {0xbe4c1001, 0x2222, 0x4b4b, {1, 2, 3, 4, 5, 6, 7, 8}};
constexpr GUID kSublayerKey = {0xbe4c1002, 0x2222, 0x4b4b, {1, 2, 3, 4, 5, 6, 7, 8}};
constexpr UINT32 kAuthV4 = 2, kAuthV6 = 3;
constexpr UINT32 kBlock = 0, kHardBlock = 1, kPermit = 2, kHardPermit = 3;
constexpr UINT32 kEthernet = 7;

FWPM_DISPLAY_DATA0 Display(const wchar_t* name) {
  FWPM_DISPLAY_DATA0 display{};
  display.name = const_cast<wchar_t*>(name);
  return display;
}

void Check(DWORD r) {
  if (r != 0) throw std::runtime_error("filter add failed: " + std::to_string(r));
}

// A dynamic session holding the policy's filters, with `extra` programs and addresses permitted.
class Policy {
 public:
  explicit Policy(int extra) {
    Check(SievraCreateDynamicSession(&engine_));
    const FWPM_DISPLAY_DATA0 d = Display(L"bench");
    GUID provider = kProviderKey, sublayer = kSublayerKey;
    Check(SievraCreateProvider(engine_, &d, FALSE, &provider));
    Check(SievraCreateSublayer(engine_, &kProviderKey, &d, 0x7FFF, FALSE, &sublayer));
    const char* networks[][2] = {
        {"10.0.0.0", "255.0.0.0"},     {"169.254.0.0", "255.255.0.0"},
        {"172.16.0.0", "255.240.0.0"}, {"192.168.0.0", "255.255.0.0"},
        {"224.0.0.0", "240.0.0.0"},    {"255.255.255.255", "255.255.255.255"}};
    for (const auto& n : networks) {
      const Ipv4Network net{n[0], n[1]};
      Check(SievraCreateRemoteNetworkIPv4Filter(engine_, &kProviderKey, &kSublayerKey, &d, kAuthV4,
                                                kHardPermit, 2, nullptr, nullptr, &net, FALSE,
                                                Fresh()));
    }
    Check(SievraCreateRemoteUDPPortFilter(engine_, &kProviderKey, &kSublayerKey, &d, kAuthV4,
                                          kPermit, 4, 67, FALSE, Fresh()));
    Check(SievraCreateNetInterfaceFilter(engine_, &kProviderKey, &kSublayerKey, &d, kAuthV4,
                                         kPermit, 4, kEthernet, FALSE, Fresh()));
    for (UINT32 layer : {kAuthV4, kAuthV6}) {
      Check(SievraCreateLoopbackFilter(engine_, &kProviderKey, &kSublayerKey, &d, layer,
                                       kHardPermit, 2, FALSE, Fresh()));
      Check(SievraCreateRemoteUDPPortFilter(engine_, &kProviderKey, &kSublayerKey, &d, layer,
                                            kHardBlock, 3, 53, FALSE, Fresh()));
      Check(SievraCreateRemoteTCPPortFilter(engine_, &kProviderKey, &kSublayerKey, &d, layer,
                                            kHardBlock, 3, 53, FALSE, Fresh()));
      Check(SievraCreateLayerFilter(engine_, &kProviderKey, &kSublayerKey, &d, layer, kBlock, 1,
                                    nullptr, nullptr, FALSE, Fresh()));
    }
    const std::filesystem::path folder = winsim::MachineRoot() / "C" / "Apps";
    std::filesystem::create_directories(folder);
    for (int i = 0; i < extra; ++i) {
      const std::string name = "app" + std::to_string(i) + ".exe";
      std::ofstream(folder / name) << "MZ";
      const std::wstring path = L"C:\\Apps\\" + std::wstring(name.begin(), name.end());
      Check(SievraCreateAppFilter(engine_, &kProviderKey, &kSublayerKey, &d, kAuthV4, kPermit, 14,
                                  nullptr, nullptr, path.c_str(), FALSE, Fresh()));
      const std::string address =
          "203.0." + std::to_string(i / 250) + "." + std::to_string(1 + i % 250);
      const Ipv4Network host{address.c_str(), "255.255.255.255"};
      Check(SievraCreateRemoteNetworkIPv4Filter(engine_, &kProviderKey, &kSublayerKey, &d, kAuthV4,
                                                kPermit, 14, nullptr, nullptr, &host, FALSE,
                                                Fresh()));
    }
  }
  ~Policy() { SievraDestroySession(engine_); }
  Policy(const Policy&) = delete;
  Policy& operator=(const Policy&) = delete;

 private:
  GUID* Fresh() {
    key_ = GUID{};
    return &key_;
  }

  HANDLE engine_ = nullptr;
  GUID key_{};
};

// A program outside the list to an outside address: every filter of the layer is looked at
// before the block-all rule decides.
winsim::wfp::Probe Outsider() {
  winsim::wfp::Probe p;
  p.app_path = L"C:\\Other\\browser.exe";
  p.remote_address = "8.8.8.8";
  p.remote_port = 443;
  p.interface_index = 8;  // not the permitted interface
  return p;
}

void BM_ClassifyOneLayer(benchmark::State& state) {
  winsim::testing::FreshMachine machine;
  Policy policy(static_cast<int>(state.range(0)));
  const winsim::wfp::Probe probe = Outsider();
  for (auto _ : state) {
    const auto v = winsim::wfp::Classify(FWPM_LAYER_ALE_AUTH_CONNECT_V4, probe);
    if (v.action != winsim::wfp::Verdict::Action::kBlock) state.SkipWithError("not blocked");
    benchmark::DoNotOptimize(v);
  }
  state.counters["programs_and_addresses"] = static_cast<double>(state.range(0));
}

void BM_ClassifyConnection(benchmark::State& state) {
  winsim::testing::FreshMachine machine;
  Policy policy(static_cast<int>(state.range(0)));
  const winsim::wfp::Probe probe = Outsider();
  for (auto _ : state) {
    const auto out = winsim::wfp::ClassifyConnection(probe);
    if (out.permitted) state.SkipWithError("permitted");
    benchmark::DoNotOptimize(out);
  }
  state.counters["programs_and_addresses"] = static_cast<double>(state.range(0));
}

BENCHMARK(BM_ClassifyOneLayer)->Arg(2)->Arg(20)->Arg(200)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ClassifyConnection)->Arg(2)->Arg(20)->Arg(200)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
