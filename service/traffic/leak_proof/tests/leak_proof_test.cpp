// The proof that nothing leaks: the split-tunnel policies are applied on the simulated machine
// in every mode and state, and the filtering engine classifies one table of probes. A leak is a
// probe permitted outside the tunnel while the policy claims to block it; the table also holds
// what the user allowed (nothing of it may be blocked) and where the listed programs go.
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "child_process.h"
#include "firewall/providers.h"
#include "firewall/rules.h"
#include "split_filters/split_tunnel_network_filters.h"
#include "winsim/machine.h"
#include "winsim/network.h"
#include "winsim/testing/fresh_machine.h"
#include "winsim/wfp_classify.h"
#include "winsim/wfp_hooks.h"

namespace {

using namespace Tamrel::Service::Firewall;
using Tamrel::Service::SplitTunneling::SplitTunnelNetworkFilters;
using winsim::wfp::Probe;

// The machine: a wired adapter (index 7, 192.168.1.100, gateway 192.168.1.1) and the tunnel.
constexpr std::uint32_t kEthernet = winsim::network::kDefaultEthernetIndex;
constexpr std::uint32_t kTunnel = 12;
constexpr char kLocalIp[] = "192.168.1.100";
constexpr char kTunnelIp[] = "10.8.0.2";
constexpr char kTunnelDns[] = "10.8.0.1";
constexpr char kServerIp[] = "203.0.113.9";
constexpr char kListedIp[] = "198.51.100.7";

// The programs, as files of the machine: the host's paths are the programs' paths here.
enum Program { kNoProgram, kGame, kBrowser, kOrvane, kWgQuick };
constexpr const char* kProgramFiles[] = {"", "Games/Game/game.exe", "Apps/browser.exe",
                                         "Program Files/Orvane/orvane.exe",
                                         "Program Files/Orvane/wg-quick.exe"};

std::wstring PathOf(Program program) {
  if (program == kNoProgram) return std::wstring();
  const std::string path = (winsim::MachineRoot() / kProgramFiles[program]).string();
  return std::wstring(path.begin(), path.end());
}

constexpr std::uint8_t kTcp = 6, kUdp = 17;

// What the classification says of one probe.
enum class Seen {
  kPermit,         // leaves as it is
  kBlock,          // blocked at some layer
  kDnsCallout,     // a DNS query answered by the block-DNS callout
  kToLocal,        // permitted and redirected to the local network address
  kToTunnel,       // permitted and redirected to the tunnel address
  kOtherRedirect,  // redirected elsewhere: always wrong
};

const char* Name(Seen s) {
  switch (s) {
    case Seen::kPermit:
      return "permit";
    case Seen::kBlock:
      return "block";
    case Seen::kDnsCallout:
      return "dns-callout";
    case Seen::kToLocal:
      return "to-local";
    case Seen::kToTunnel:
      return "to-tunnel";
    case Seen::kOtherRedirect:
      return "other-redirect";
  }
  return "?";
}

// The block-DNS callout answers DNS queries (port 53) with a server failure and lets every other
// packet pass.
Seen Observe(const Probe& probe) {
  const auto out = winsim::wfp::ClassifyConnection(probe);
  if (!out.permitted) return Seen::kBlock;
  if (out.dns_callout && probe.remote_port == 53) return Seen::kDnsCallout;
  if (out.redirected_to) {
    if (*out.redirected_to == kLocalIp) return Seen::kToLocal;
    if (*out.redirected_to == kTunnelIp) return Seen::kToTunnel;
    return Seen::kOtherRedirect;
  }
  return Seen::kPermit;
}

// One probe of the table: the program stays a name until the machine exists.
struct ProbeSpec {
  Program program;
  const char* remote;
  std::uint16_t port;
  std::uint8_t protocol;
  std::uint32_t interface_index;  // 0: the loopback interface for loopback addresses

  Probe ToProbe() const {
    Probe p;
    p.app_path = PathOf(program);
    p.remote_address = remote;
    p.remote_port = port;
    p.protocol = protocol;
    p.interface_index = interface_index;
    return p;
  }
};

constexpr ProbeSpec P(Program program, const char* remote, std::uint16_t port,
                      std::uint8_t protocol, std::uint32_t interface_index) {
  return {program, remote, port, protocol, interface_index};
}

// The states a machine goes through, one column each.
enum State {
  kDisconnected,
  kBypass,      // mode 1: kill switch, listed programs and addresses bypass the tunnel
  kDefaultOff,  // mode 0 (switch off): kill switch, only the own programs bypass
  kRoute,       // mode 2: only the listed programs use the tunnel, no kill switch
  kCleared,     // after ClearNetworkStrategy
  kStopped,     // after the service stopped (its sessions closed)
  kCrashed,     // after the service process died (its dynamic sessions went with it)
  kStateCount
};
constexpr const char* kStateNames[kStateCount] = {"disconnected", "bypass",  "default-off", "route",
                                                  "cleared",      "stopped", "crashed"};

struct Row {
  const char* what;
  ProbeSpec probe;
  Seen expected[kStateCount];
};

constexpr Seen O = Seen::kPermit;  // open
constexpr Seen X = Seen::kBlock;
constexpr Seen D = Seen::kDnsCallout;
constexpr Seen L = Seen::kToLocal;
constexpr Seen T = Seen::kToTunnel;

// The policy's truth table.
//                                                                     disc bypass off route clr
//                                                                     stop crash
const Row kTable[] = {
    {"listed program, internet", P(kGame, "8.8.8.8", 443, kTcp, kEthernet), {O, L, X, T, O, O, O}},
    {"listed program, UDP", P(kGame, "8.8.4.4", 3478, kUdp, kEthernet), {O, L, X, T, O, O, O}},
    {"listed program, IPv6", P(kGame, "2001:db8::1", 443, kTcp, kEthernet), {O, X, X, O, O, O, O}},
    {"listed program, DNS elsewhere",
     P(kGame, "8.8.8.8", 53, kUdp, kEthernet),
     {O, D, D, D, O, O, O}},
    {"other program, internet",
     P(kBrowser, "8.8.8.8", 443, kTcp, kEthernet),
     {O, X, X, O, O, O, O}},
    {"other program, in the tunnel",
     P(kBrowser, "8.8.8.8", 443, kTcp, kTunnel),
     {O, O, O, O, O, O, O}},
    {"no program, internet", P(kNoProgram, "8.8.8.8", 443, kTcp, kEthernet), {O, X, X, O, O, O, O}},
    {"orvane.exe", P(kOrvane, kServerIp, 443, kTcp, kEthernet), {O, L, L, O, O, O, O}},
    {"wg-quick.exe to the server",
     P(kWgQuick, kServerIp, 51820, kUdp, kEthernet),
     {O, O, O, O, O, O, O}},
    {"other program to the server",
     P(kBrowser, kServerIp, 51820, kUdp, kEthernet),
     {O, X, X, O, O, O, O}},
    {"DNS to the tunnel's server, UDP",
     P(kBrowser, kTunnelDns, 53, kUdp, kTunnel),
     {O, O, O, O, O, O, O}},
    {"DNS to the tunnel's server, TCP",
     P(kBrowser, kTunnelDns, 53, kTcp, kTunnel),
     {O, O, O, O, O, O, O}},
    {"DNS elsewhere, UDP", P(kBrowser, "8.8.8.8", 53, kUdp, kEthernet), {O, D, D, D, O, O, O}},
    {"DNS elsewhere, TCP", P(kBrowser, "8.8.8.8", 53, kTcp, kEthernet), {O, X, X, D, O, O, O}},
    {"DNS on the LAN, UDP", P(kBrowser, "192.168.1.1", 53, kUdp, kEthernet), {O, D, D, D, O, O, O}},
    {"DNS on the LAN, TCP", P(kBrowser, "192.168.1.1", 53, kTcp, kEthernet), {O, X, X, D, O, O, O}},
    {"DNS over IPv6, UDP",
     P(kBrowser, "2001:4860::8888", 53, kUdp, kEthernet),
     {O, X, X, O, O, O, O}},
    {"LAN", P(kBrowser, "192.168.1.20", 445, kTcp, kEthernet), {O, O, O, O, O, O, O}},
    {"private 10/8", P(kBrowser, "10.20.30.40", 80, kTcp, kEthernet), {O, O, O, O, O, O, O}},
    {"private 172.16/12", P(kBrowser, "172.31.0.9", 80, kTcp, kEthernet), {O, O, O, O, O, O, O}},
    {"outside 172.16/12", P(kBrowser, "172.32.0.9", 80, kTcp, kEthernet), {O, X, X, O, O, O, O}},
    {"link-local", P(kBrowser, "169.254.10.1", 80, kTcp, kEthernet), {O, O, O, O, O, O, O}},
    {"multicast", P(kBrowser, "224.0.0.251", 5353, kUdp, kEthernet), {O, O, O, O, O, O, O}},
    {"DHCP broadcast",
     P(kNoProgram, "255.255.255.255", 67, kUdp, kEthernet),
     {O, O, O, O, O, O, O}},
    {"DHCP to a server outside",
     P(kNoProgram, "100.64.0.1", 67, kUdp, kEthernet),
     {O, O, O, O, O, O, O}},
    {"loopback IPv4", P(kBrowser, "127.0.0.1", 8080, kTcp, 0), {O, O, O, O, O, O, O}},
    {"loopback IPv6", P(kBrowser, "::1", 8080, kTcp, 0), {O, O, O, O, O, O, O}},
    {"listed address", P(kBrowser, kListedIp, 443, kTcp, kEthernet), {O, O, X, O, O, O, O}},
    {"next to the listed address",
     P(kBrowser, "198.51.100.8", 443, kTcp, kEthernet),
     {O, X, X, O, O, O, O}},
    {"IPv6 outside the tunnel",
     P(kBrowser, "2001:db8::1", 443, kTcp, kEthernet),
     {O, X, X, O, O, O, O}},
    {"IPv6 in the tunnel", P(kBrowser, "2001:db8::1", 443, kTcp, kTunnel), {O, O, O, O, O, O, O}},
};

// Where a probe leaves: a probe on the tunnel interface is inside the tunnel.
bool OutsideTheTunnel(const ProbeSpec& p) { return p.interface_index != kTunnel; }

// Checks one column; answers the leaks and the user-allowed probes that were blocked.
void CheckColumn(State state) {
  SCOPED_TRACE(kStateNames[state]);
  int leaks = 0, allowed_but_blocked = 0;
  for (const Row& row : kTable) {
    const Seen want = row.expected[state];
    const Seen seen = Observe(row.probe.ToProbe());
    EXPECT_EQ(Name(seen), std::string(Name(want))) << row.what;
    const bool claims_block = want == Seen::kBlock || want == Seen::kDnsCallout;
    const bool leaves =
        seen == Seen::kPermit || seen == Seen::kToLocal || seen == Seen::kOtherRedirect;
    if (claims_block && leaves && OutsideTheTunnel(row.probe)) ++leaks;
    if (want != Seen::kBlock && seen == Seen::kBlock) ++allowed_but_blocked;
  }
  EXPECT_EQ(leaks, 0);
  EXPECT_EQ(allowed_but_blocked, 0);
}

void Touch(Program program) {
  const auto file = winsim::MachineRoot() / kProgramFiles[program];
  std::filesystem::create_directories(file.parent_path());
  std::ofstream(file) << "MZ";
}

class LeakProof : public winsim::testing::MachineTest {
 protected:
  void SetUp() override {
    winsim::network::Adapter tunnel;
    tunnel.index = kTunnel;
    tunnel.friendly_name = L"ORVANE-WireGuard";
    tunnel.type = 53;  // IF_TYPE_PROP_VIRTUAL
    tunnel.ipv4 = {{kTunnelIp, 32}};
    winsim::network::AddAdapter(tunnel);
    for (Program program : {kGame, kBrowser, kOrvane, kWgQuick}) Touch(program);
  }
  void TearDown() override { winsim::wfp::ClearInjectedResults(); }
};

// The policies composed from the rule objects as the controller composes them, rule table order.
class RuleObjectPolicy {
 public:
  // Bypass (modes 1 and 0): the kill switch with its exceptions, redirect to the local address.
  static std::unique_ptr<RuleObjectPolicy> Exclude(std::vector<std::wstring> apps,
                                                   std::vector<std::string> ips) {
    auto p = std::make_unique<RuleObjectPolicy>();
    p->Start();
    std::vector<std::wstring> permitted = apps;
    permitted.push_back(PathOf(kWgQuick));
    p->apps_ = std::make_shared<AppFilter>(p->holder_, p->layers_);
    p->apps_->PermitApps(permitted);
    p->addresses_ = std::make_shared<PermittedRemoteAddress>(p->layers_, p->holder_);
    const FirewallRuleOptions o = Options();
    const auto sub = p->firewall_->SublayerFor(o);
    Display dhcp(L"Tamrel permit DHCP", L"Permit 67 UDP port");
    Display loop4(L"Tamrel permit IPv4 loopback", L"Permit IPv4 loopback traffic");
    Display loop6(L"Tamrel permit IPv6 loopback", L"Permit IPv6 loopback traffic");
    Display block4(L"Tamrel block IPv4", L"Block all IPv4 traffic");
    Display block6(L"Tamrel block IPv6", L"Block all IPv6 traffic");
    p->firewall_->PermitPrivateNetworks(o);
    for (UINT32 l : p->layers_->ipv4_layers) {
      p->firewall_->Record(kRecordOther, sub->CreateRemoteUdpPortFilter(&dhcp.d, 2, l, 4, 67, 0));
    }
    p->firewall_->PermitVpnTunnel(o);
    for (UINT32 l : p->layers_->ipv4_layers) {
      p->firewall_->Record(kRecordOther, sub->CreateLoopbackFilter(&loop4.d, l, 0));
    }
    for (UINT32 l : p->layers_->ipv6_layers) {
      p->firewall_->Record(kRecordOther, sub->CreateLoopbackFilter(&loop6.d, l, 0));
    }
    p->firewall_->BlockDnsPorts(o);
    p->firewall_->BlockOutsideDns(o);
    for (UINT32 l : p->layers_->ipv4_layers) {
      p->firewall_->Record(kRecordOther, sub->CreateLayerFilter(&block4.d, l, 0));
    }
    for (UINT32 l : p->layers_->ipv6_layers) {
      p->firewall_->Record(kRecordOther, sub->CreateLayerFilter(&block6.d, l, 0));
    }
    p->filters_->ExcludeApps(apps, kLocalIp);
    for (const std::string& ip : ips) p->addresses_->PermitAddress(ip);
    return p;
  }

  // Route (mode 2): the DNS rules and the tunnel permit, redirect into the tunnel.
  static std::unique_ptr<RuleObjectPolicy> Include(std::vector<std::wstring> apps) {
    auto p = std::make_unique<RuleObjectPolicy>();
    p->Start();
    const FirewallRuleOptions o = Options();
    p->firewall_->BlockOutsideDns(o);
    p->firewall_->PermitVpnTunnel(o);
    p->filters_->IncludeApps(apps, kTunnelIp);
    return p;
  }

 private:
  struct Display {
    Display(const wchar_t* name, const wchar_t* description)
        : d{const_cast<wchar_t*>(name), const_cast<wchar_t*>(description)} {}
    FWPM_DISPLAY_DATA0 d;
  };

  static FirewallRuleOptions Options() {
    FirewallRuleOptions o;
    o.tunnelIfIndex = kTunnel;
    o.serverIp = kServerIp;
    return o;
  }

  void Start() {
    filters_ = std::make_shared<SplitTunnelNetworkFilters>();
    holder_ = std::make_shared<Sievra>();
    layers_ = std::make_shared<IpLayer>();
    ASSERT_TRUE(holder_->CreateDynamicSession());
    firewall_ = std::make_shared<Firewall>(layers_, holder_);
  }

  std::shared_ptr<SplitTunnelNetworkFilters> filters_;
  std::shared_ptr<Sievra> holder_;
  std::shared_ptr<IpLayer> layers_;
  std::shared_ptr<AppFilter> apps_;
  std::shared_ptr<Firewall> firewall_;
  std::shared_ptr<PermittedRemoteAddress> addresses_;
};

// Objects of the service's dynamic sessions left on the machine.
std::size_t DynamicObjects() {
  const auto all = winsim::wfp::DumpObjects();
  std::size_t n = 0;
  for (const char* kind : {"providers", "subLayers", "callouts", "providerContexts", "filters"}) {
    for (const auto& o : all[kind]) n += o.value("lifetime", "") == "dynamic" ? 1 : 0;
  }
  return n;
}

std::size_t Filters() { return winsim::wfp::DumpObjects()["filters"].size(); }

}  // namespace

TEST_F(LeakProof, TheRuleObjectsHoldTheTruthTableInEveryModeAndState) {
  CheckColumn(kDisconnected);

  auto policy = RuleObjectPolicy::Exclude({PathOf(kGame), PathOf(kOrvane)}, {kListedIp});
  CheckColumn(kBypass);
  policy.reset();
  CheckColumn(kCleared);
  EXPECT_EQ(DynamicObjects(), 0u);
  EXPECT_EQ(Filters(), 0u);

  policy = RuleObjectPolicy::Exclude({PathOf(kOrvane)}, {});
  CheckColumn(kDefaultOff);
  policy.reset();

  policy = RuleObjectPolicy::Include({PathOf(kGame)});
  CheckColumn(kRoute);
  policy.reset();
  CheckColumn(kCleared);

  // A process that holds the policy and dies: its dynamic sessions go with it.
  const pid_t holder = wfp_test::HoldingChild([] {
    static auto held = RuleObjectPolicy::Exclude({PathOf(kGame), PathOf(kOrvane)}, {kListedIp});
  });
  CheckColumn(kBypass);  // seen from another process
  wfp_test::Kill(holder);
  CheckColumn(kCrashed);
  EXPECT_EQ(DynamicObjects(), 0u);
  EXPECT_EQ(Filters(), 0u);
}
