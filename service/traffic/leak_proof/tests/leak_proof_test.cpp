// The proof that nothing leaks: the split-tunnel policies are applied on the simulated machine
// in every mode and state, and the filtering engine classifies one table of probes. A leak is a
// probe permitted outside the tunnel while the policy claims to block it; the table also holds
// what the user allowed (nothing of it may be blocked) and where the listed programs go.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include <plog/Log.h>

#include "child_process.h"
#include "controller_fixture.h"
#include "firewall/providers.h"
#include "split_config/split_config.h"
#include "text/text_conversion.h"
#include "win/fwp.h"
#include "win/iphlp.h"
#include "win/svc.h"
#include "winsim/wfp_classify.h"

namespace {

using winsim::wfp::Probe;

// The machine: a wired adapter (index 7, 192.168.1.100, gateway 192.168.1.1) and the tunnel
// that the controller's fixture brings up (10.7.0.2, DNS 10.7.0.1, server 203.0.113.9).
constexpr std::uint32_t kEthernet = winsim::network::kDefaultEthernetIndex;
constexpr std::uint32_t kTunnel = split_tunnel_testing::kTunnelIndex;
constexpr char kLocalIp[] = "192.168.1.100";
constexpr const char* kTunnelIp = split_tunnel_testing::kTunnelAddress;
constexpr const char* kTunnelDns = split_tunnel_testing::kTunnelDns;
constexpr char kServerIp[] = "203.0.113.9";
constexpr char kListedIp[] = "198.51.100.7";

// The programs: two of the machine and the service's own two, beside this executable (its
// folder plays the service folder and holds both, see CMakeLists.txt).
enum Program { kNoProgram, kGame, kBrowser, kOrvane, kWgQuick };

// The folder of this executable as the service sees its own: a Windows path (Z:\...).
std::wstring ServiceFolder() {
  return winsim::testing::WindowsPathOf(
      std::filesystem::read_symlink("/proc/self/exe").parent_path());
}

std::wstring PathOf(Program program) {
  switch (program) {
    case kNoProgram:
      return std::wstring();
    case kGame:
      return L"C:\\Games\\Game\\game.exe";
    case kBrowser:
      return L"C:\\Apps\\browser.exe";
    case kOrvane:
      return ServiceFolder() + L"\\orvane.exe";
    case kWgQuick:
      return ServiceFolder() + L"\\wg-quick.exe";
  }
  return std::wstring();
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
Seen Observe(const Probe& probe, winsim::wfp::TieOrder ties) {
  const auto out = winsim::wfp::ClassifyConnection(probe, ties);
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

struct Tally {
  int leaks = 0;                // claimed blocked, left outside the tunnel
  int allowed_but_blocked = 0;  // claimed open, blocked
  std::vector<std::string> differences;
};

Tally Compare(State state, winsim::wfp::TieOrder ties = winsim::wfp::TieOrder::kFirstAdded) {
  Tally t;
  for (const Row& row : kTable) {
    const Seen want = row.expected[state];
    const Seen seen = Observe(row.probe.ToProbe(), ties);
    if (seen != want) t.differences.push_back(std::string(row.what) + ": " + Name(seen));
    // The DNS callout's answer is claimed for every program, but a program the user (or the
    // service) lets bypass the tunnel may leave anyway: its DNS is not counted as a leak.
    const bool bypassing = row.probe.program != kBrowser && row.probe.program != kNoProgram;
    const bool claims_block = want == Seen::kBlock || (want == Seen::kDnsCallout && !bypassing);
    const bool leaves =
        seen == Seen::kPermit || seen == Seen::kToLocal || seen == Seen::kOtherRedirect;
    if (claims_block && leaves && OutsideTheTunnel(row.probe)) ++t.leaks;
    if (want != Seen::kBlock && seen == Seen::kBlock) ++t.allowed_but_blocked;
  }
  return t;
}

// The column holds exactly: no leak, nothing allowed blocked, every probe as the table says;
// whichever way the engine orders filters of one weight range (Windows' order within a range
// is undocumented).
void CheckColumn(State state) {
  SCOPED_TRACE(kStateNames[state]);
  for (const auto ties : {winsim::wfp::TieOrder::kFirstAdded, winsim::wfp::TieOrder::kLastAdded}) {
    SCOPED_TRACE(ties == winsim::wfp::TieOrder::kFirstAdded ? "ties: first added"
                                                            : "ties: last added");
    const Tally t = Compare(state, ties);
    EXPECT_EQ(t.leaks, 0);
    EXPECT_EQ(t.allowed_but_blocked, 0);
    EXPECT_EQ(t.differences, std::vector<std::string>());
  }
}

std::size_t DynamicObjects() {
  const auto dump = winsim::wfp::DumpObjects();
  std::size_t n = 0;
  for (const char* kind : {"providers", "subLayers", "callouts", "providerContexts", "filters"}) {
    for (const auto& o : dump[kind]) n += o.value("lifetime", "") == "dynamic" ? 1 : 0;
  }
  return n;
}

std::size_t FilterCount() { return winsim::wfp::DumpObjects()["filters"].size(); }

void MakeProgramFiles() {
  for (Program p : {kGame, kBrowser}) {
    winsim::testing::PlantFile(PathOf(p), "program");
  }
}

class LeakProof : public split_tunnel_testing::ControllerTest {
 protected:
  void SetUp() override {
    ControllerTest::SetUp();
    MakeProgramFiles();
  }

  // VpnPreConnect and VpnPostConnect of a WireGuard connection, up to the policy.
  static void Connect(bool split_switch, const char* mode, std::vector<std::wstring> apps,
                      std::vector<std::string> ips) {
    ASSERT_EQ(controller().DriverStart(), SERVICE_RUNNING);
    ASSERT_EQ(controller().GetUserConfig(split_switch, 1, mode, std::move(apps), std::move(ips)),
              0);
    BringTunnelUp();
    controller().GetLocalConfig();
  }
  // VpnPreDisConnect.
  static void Disconnect() {
    controller().DriverStop();
    controller().ClearNetworkStrategy();
    controller().ClearConfig();
  }
  static void ConnectBypass() { Connect(true, "bypass", {PathOf(kGame)}, {kListedIp}); }
  // The user interface's copy of the tunnel's file, as an editor that writes a UTF-8 signature
  // leaves it: Windows' reader then finds no [Interface].
  static void PlantSignedTunnelCopy() {
    winsim::testing::PlantFile(split_tunnel_testing::kTunnelConf,
                               std::string("\xEF\xBB\xBF[Interface]\r\nAddress = ") + kTunnelIp +
                                   "\r\nDNS = " + kTunnelDns +
                                   "\r\n\r\n[Peer]\r\nEndpoint = " + kServerIp + ":51820\r\n");
  }
};

// A child process that plays the service: it applies the bypass policy, says so, and ends the
// way the parent asks (a normal exit, or killed).
class ServiceProcess {
 public:
  ServiceProcess() {
    int ready[2], go[2];
    EXPECT_EQ(::pipe(ready), 0);
    EXPECT_EQ(::pipe(go), 0);
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(ready[0]);
      ::close(go[1]);
      LeakProofConnect();
      const int applied = PLUGIN::VPN::SplitTunnel::GetInstance().SetNetworkStrategy();
      (void)!::write(ready[1], &applied, sizeof applied);
      char c = 0;
      (void)!::read(go[0], &c, 1);
      std::exit(0);  // a normal end: static objects are destroyed, sessions closed
    }
    ::close(ready[1]);
    ::close(go[0]);
    go_ = go[1];
    (void)!::read(ready[0], &applied_, sizeof applied_);
    ::close(ready[0]);
  }
  ~ServiceProcess() {
    if (pid_ > 0) Kill();
  }
  ServiceProcess(const ServiceProcess&) = delete;
  ServiceProcess& operator=(const ServiceProcess&) = delete;

  int applied() const { return applied_; }
  void Stop() {
    const char c = 's';
    (void)!::write(go_, &c, 1);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    Done();
  }
  void Kill() {
    wfp_test::Kill(pid_);
    Done();
  }

 private:
  static void LeakProofConnect() {
    auto& c = PLUGIN::VPN::SplitTunnel::GetInstance();
    if (c.DriverStart() != SERVICE_RUNNING) std::exit(2);
    c.GetUserConfig(true, 1, "bypass", {PathOf(kGame)}, {kListedIp});
    c.GetLocalConfig();
  }
  void Done() {
    ::close(go_);
    pid_ = -1;
  }

  pid_t pid_ = -1;
  int go_ = -1;
  int applied_ = -1;
};

}  // namespace

// Filters each mode leaves in force, rule by rule, for the connections below.
constexpr std::size_t kKillSwitchFilters = 6     // private networks
                                           + 1   // DHCP
                                           + 2   // tunnel, IPv4 and IPv6
                                           + 2   // loopback
                                           + 4   // DNS ports, UDP and TCP, IPv4 and IPv6
                                           + 1   // outside DNS
                                           + 1   // UDP 53 permit
                                           + 2;  // block all
// game.exe listed, orvane.exe appended: game, orvane and wg-quick permitted, two programs
// redirected on two layers, one address.
constexpr std::size_t kBypassFilters = 3 + kKillSwitchFilters + 2 * 2 + 1;
// Switch off, nothing listed: orvane.exe and wg-quick permitted, orvane redirected.
constexpr std::size_t kDefaultOffFilters = 2 + kKillSwitchFilters + 1 * 2;
// Outside DNS, the UDP 53 permit and the tunnel permit, and game.exe redirected on two layers.
constexpr std::size_t kRouteFilters = 2 + 2 + 2;

TEST_F(LeakProof, TheTruthTableHoldsInEveryModeAndState) {
  const std::vector<winsim::network::Route> routes_before = winsim::network::ListRoutes();
  CheckColumn(kDisconnected);

  ConnectBypass();
  ASSERT_EQ(controller().SetNetworkStrategy(), 0);
  CheckColumn(kBypass);
  EXPECT_EQ(FilterCount(), kBypassFilters);
  Disconnect();
  CheckColumn(kCleared);
  EXPECT_EQ(DynamicObjects(), 0u);
  EXPECT_EQ(FilterCount(), 0u);
  EXPECT_EQ(winsim::network::ListRoutes(), routes_before);

  // The switch off after a ClearConfig: only the own programs bypass.
  Connect(false, "", {}, {});
  ASSERT_EQ(controller().SetNetworkStrategy(), 0);
  CheckColumn(kDefaultOff);
  EXPECT_EQ(FilterCount(), kDefaultOffFilters);
  Disconnect();

  Connect(true, "route", {PathOf(kGame)}, {kListedIp});
  ASSERT_EQ(controller().SetNetworkStrategy(), 0);
  CheckColumn(kRoute);
  EXPECT_EQ(FilterCount(), kRouteFilters);
  Disconnect();
  CheckColumn(kCleared);
  EXPECT_EQ(DynamicObjects(), 0u);
  EXPECT_EQ(winsim::network::ListRoutes(), routes_before);
}

TEST_F(LeakProof, NothingOfThePolicyOutlivesTheServiceProcess) {
  BringTunnelUp();
  {
    ServiceProcess service;
    ASSERT_EQ(service.applied(), 0);
    CheckColumn(kBypass);  // seen from another process
    service.Stop();
  }
  CheckColumn(kStopped);
  EXPECT_EQ(DynamicObjects(), 0u);
  EXPECT_EQ(FilterCount(), 0u);

  {
    ServiceProcess service;
    ASSERT_EQ(service.applied(), 0);
    CheckColumn(kBypass);
    service.Kill();
  }
  CheckColumn(kCrashed);
  EXPECT_EQ(DynamicObjects(), 0u);
  EXPECT_EQ(FilterCount(), 0u);
}

namespace {

// Which probes of the table are kept from leaving outside the tunnel right now: blocked, or a
// DNS query answered by the block-DNS callout.
std::vector<bool> ProtectedProbes() {
  std::vector<bool> out;
  for (const Row& row : kTable) {
    const Seen seen = Observe(row.probe.ToProbe(), winsim::wfp::TieOrder::kFirstAdded);
    out.push_back(seen == Seen::kBlock || seen == Seen::kDnsCallout);
  }
  return out;
}

// The probes protected in `then` (ProtectedProbes of an earlier moment) that are not now.
std::vector<std::string> OpenedSince(const std::vector<bool>& then) {
  const std::vector<bool> now = ProtectedProbes();
  std::vector<std::string> opened;
  for (std::size_t i = 0; i < then.size() && i < now.size(); ++i) {
    if (then[i] && !now[i]) opened.push_back(kTable[i].what);
  }
  return opened;
}

// While installed, takes the protected probes at each ERROR line of the process: the moments a
// policy run meets a failure, before it decides what to do about it.
class ProtectionAtFailures : public plog::IAppender {
 public:
  ProtectionAtFailures() { plog::get()->addAppender(this); }
  ~ProtectionAtFailures() override {
    // plog has no removal: the appender only stops recording.
    active_ = false;
  }
  ProtectionAtFailures(const ProtectionAtFailures&) = delete;
  ProtectionAtFailures& operator=(const ProtectionAtFailures&) = delete;

  void write(const plog::Record& record) override {
    if (!active_ || record.getSeverity() != plog::error) return;
    snapshots_.push_back(ProtectedProbes());
  }
  void Start() {
    snapshots_.clear();
    active_ = true;
  }
  void Stop() { active_ = false; }
  // The probes protected at some failure that are no longer protected now.
  std::vector<std::string> Lost() const {
    std::vector<bool> ever(std::size(kTable), false);
    for (const std::vector<bool>& then : snapshots_) {
      for (std::size_t i = 0; i < then.size(); ++i) ever[i] = ever[i] || then[i];
    }
    return OpenedSince(ever);
  }
  std::size_t snapshots() const { return snapshots_.size(); }

 private:
  bool active_ = false;
  std::vector<std::vector<bool>> snapshots_;
};

}  // namespace

// Every add and every commit of a policy run fails once, in turn. A run either answers 0 with
// the whole kill switch in force (a permit that failed only closes more), or answers a policy
// error: with nothing protective made (no firewall session) nothing is left, otherwise every
// probe that the run's filters blocked at the failure is still blocked afterwards. The retry (a
// second run) then applies the whole policy.
TEST_F(LeakProof, NoFailedAddOrCommitRemovesProtectionAndTheRetryAppliesTheWholePolicy) {
  const char* functions[] = {"FwpmProviderAdd0", "FwpmSubLayerAdd0",
                             "FwpmCalloutAdd0",  "FwpmProviderContextAdd1",
                             "FwpmFilterAdd0",   "FwpmTransactionCommit0"};
  const std::set<int> policy_errors = {PLUGIN::VPN::kPolicyNoProviderObjects,
                                       PLUGIN::VPN::kPolicyKillSwitchIncomplete,
                                       PLUGIN::VPN::kPolicyRedirectFailed};
  static ProtectionAtFailures* const protection = new ProtectionAtFailures;  // lives with plog
  int runs = 0, kept = 0;
  for (const State mode : {kBypass, kRoute}) {
    for (const char* function : functions) {
      for (int skip = 0;; ++skip) {
        const std::string trace =
            std::string(kStateNames[mode]) + ", " + function + " call " + std::to_string(skip + 1);
        SCOPED_TRACE(trace);
        // A machine that never had the service's objects: the persistent ones are made in the
        // run too, so their adds fail in turn as well.
        winsim::testing::FreshMachine machine;
        MakeProgramFiles();
        if (mode == kBypass) {
          ConnectBypass();
        } else {
          Connect(true, "route", {PathOf(kGame)}, {kListedIp});
        }
        winsim::wfp::InjectResultAfter(function, FWP_E_IN_USE, skip);
        protection->Start();
        const int reply = controller().SetNetworkStrategy();
        protection->Stop();
        const bool reached = !winsim::wfp::InjectionArmed(function);
        winsim::wfp::ClearInjectedResults();
        if (!reached) {
          EXPECT_EQ(reply, 0);
          CheckColumn(mode);  // fewer calls than that: the whole policy
          Disconnect();
          break;
        }
        ++runs;
        if (reply == 0) {
          // The reply claims the kill switch: whatever is missing may only block more.
          const Tally t = Compare(mode);
          EXPECT_EQ(t.leaks, 0) << testing::PrintToString(t.differences);
          EXPECT_EQ(controller().state(), PLUGIN::VPN::kSplitTunnelPolicyApplied);
        } else {
          EXPECT_TRUE(policy_errors.count(reply) != 0) << reply;
          EXPECT_NE(controller().state(), PLUGIN::VPN::kSplitTunnelPolicyApplied);
          EXPECT_EQ(protection->Lost(), std::vector<std::string>());
          if (reply == PLUGIN::VPN::kPolicyNoProviderObjects) {
            EXPECT_EQ(DynamicObjects(), 0u);
            EXPECT_TRUE(controller().routes().empty());
            EXPECT_EQ(Compare(kDisconnected).differences, std::vector<std::string>());
          } else {
            EXPECT_GT(protection->snapshots(), 0u);
            ++kept;
          }
          if (mode == kBypass && reply == PLUGIN::VPN::kPolicyRedirectFailed) {
            // The kill switch was whole before the redirect set failed, and stays so.
            EXPECT_EQ(Compare(kBypass).leaks, 0);
          }
          // The retry replaces the failed run with the whole policy.
          EXPECT_EQ(controller().SetNetworkStrategy(), 0);
          CheckColumn(mode);
          EXPECT_EQ(FilterCount(), mode == kBypass ? kBypassFilters : kRouteFilters);
        }
        Disconnect();
        EXPECT_EQ(DynamicObjects(), 0u);
      }
    }
  }
  EXPECT_GT(runs, 50);
  EXPECT_GT(kept, 5);
  RecordProperty("failed_runs", runs);
  RecordProperty("failed_runs_keeping_filters", kept);
}

// The answer of each way a bypass connection's policy run can go wrong, and what the machine
// then lets out: no answer claims a policy that is not there, no failure lets out what the
// kill switch blocks, and the retry (where there is one) makes the policy whole.
TEST_F(LeakProof, EveryFailedRunAnswersItsCodeAndLeaksNothing) {
  const auto previous_sleeper = common::config::SetAdapterWaitSleeper([](std::uint32_t) {});
  enum class Fault { kNone, kInject, kNoConfFile, kNoAdapter, kSignedCopy, kSecondRun };
  const struct {
    const char* name;
    Fault fault;
    const char* function;  // kInject: the call that fails
    int skip;              // kInject: calls of it that pass first
    int answer;
    bool retry_applies;
  } cases[] = {
      {"whole policy", Fault::kNone, nullptr, 0, 0, false},
      // The three program permits, the private networks, DHCP, tunnel and loopback rows come
      // first: the 15th filter is the first DNS-port block.
      {"a DNS-port block refused", Fault::kInject, "FwpmFilterAdd0", 14,
       PLUGIN::VPN::kPolicyKillSwitchIncomplete, true},
      {"the redirect callouts refused", Fault::kInject, "FwpmCalloutAdd0", 0,
       PLUGIN::VPN::kPolicyRedirectFailed, true},
      {"the redirect context refused", Fault::kInject, "FwpmProviderContextAdd1", 0,
       PLUGIN::VPN::kPolicyRedirectFailed, true},
      {"tunnel configuration file missing", Fault::kNoConfFile, nullptr, 0,
       common::config::kSplitConfigNoConfFile, true},
      {"tunnel adapter missing", Fault::kNoAdapter, nullptr, 0,
       common::config::kSplitConfigNoVpnAdapter, true},
      {"UI copy of the tunnel file begins with a UTF-8 signature", Fault::kSignedCopy, nullptr, 0,
       common::config::kSplitConfigNoTunnelAddress, true},
      {"a second run with a changed request", Fault::kSecondRun, nullptr, 0,
       PLUGIN::VPN::kPolicyAlreadyInForce, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    winsim::testing::FreshMachine machine;
    MakeProgramFiles();
    Tamrel::Service::Firewall::RegisterPermanentObjects();
    ConnectBypass();
    const bool tunnel_facts = c.fault == Fault::kNoConfFile || c.fault == Fault::kNoAdapter ||
                              c.fault == Fault::kSignedCopy;
    if (tunnel_facts) {
      if (c.fault == Fault::kNoConfFile) {
        ASSERT_TRUE(DeleteFileW(split_tunnel_testing::kTunnelConf));
      } else if (c.fault == Fault::kNoAdapter) {
        winsim::network::RemoveAdapter(kTunnel);
      } else {
        PlantSignedTunnelCopy();
      }
      controller().GetLocalConfig();
    }
    if (c.fault == Fault::kSecondRun) {
      ASSERT_EQ(controller().SetNetworkStrategy(), 0);
      ASSERT_EQ(controller().GetUserConfig(true, 1, "route", {PathOf(kBrowser)}, {"203.0.113.5"}),
                0);
    }
    if (c.fault == Fault::kInject) winsim::wfp::InjectResultAfter(c.function, FWP_E_IN_USE, c.skip);
    EXPECT_EQ(controller().SetNetworkStrategy(), c.answer);
    winsim::wfp::ClearInjectedResults();

    const Tally t = Compare(kBypass);
    EXPECT_EQ(t.leaks, 0) << testing::PrintToString(t.differences);
    if (c.fault == Fault::kNone || c.fault == Fault::kSecondRun) CheckColumn(kBypass);
    if (c.retry_applies) {
      if (tunnel_facts) {
        BringTunnelUp();
        controller().GetLocalConfig();
      }
      EXPECT_EQ(controller().SetNetworkStrategy(), 0);
      CheckColumn(kBypass);
      EXPECT_EQ(FilterCount(), kBypassFilters);
    }
    Disconnect();
    EXPECT_EQ(DynamicObjects(), 0u);
  }
  common::config::SetAdapterWaitSleeper(previous_sleeper);
}

// Retries that fail in a row, as VpnPostConnect after VpnPostConnect meets them: each run's kill
// switch is complete, so the sets of the runs before it go, and the filters in force stay as
// many as after the first failure; no probe protected at one step (or at a failure inside a
// run) is let out at a later one. Then the retry that succeeds makes the whole policy, alone.
TEST_F(LeakProof, FailedRetriesKeepOneKillSwitchAndNeverOpenWhatWasBlocked) {
  const auto previous_sleeper = common::config::SetAdapterWaitSleeper([](std::uint32_t) {});
  static ProtectionAtFailures* const protection = new ProtectionAtFailures;  // lives with plog
  const struct {
    const char* name;
    State mode;
    std::function<void()> fail;  // before the connection's first run
    std::function<void()> mend;  // before the run that succeeds
    int answer;
  } cases[] = {
      {"network down at VpnPreConnect", kBypass,
       [] { winsim::network::SetOperStatus(kEthernet, IfOperStatusDown); },
       [] {
         winsim::network::SetOperStatus(kEthernet, IfOperStatusUp);
         ASSERT_EQ(controller().GetUserConfig(true, 1, "bypass", {PathOf(kGame)}, {kListedIp}), 0);
       },
       PLUGIN::VPN::kPolicyRedirectFailed},
      {"redirect callouts refused, bypass", kBypass,
       [] { winsim::wfp::InjectResult("FwpmCalloutAdd0", FWP_E_IN_USE, 1000); },
       [] { winsim::wfp::ClearInjectedResults(); }, PLUGIN::VPN::kPolicyRedirectFailed},
      {"redirect callouts refused, route", kRoute,
       [] { winsim::wfp::InjectResult("FwpmCalloutAdd0", FWP_E_IN_USE, 1000); },
       [] { winsim::wfp::ClearInjectedResults(); }, PLUGIN::VPN::kPolicyRedirectFailed},
      {"UI copy of the tunnel file with a UTF-8 signature", kBypass,
       [] { PlantSignedTunnelCopy(); }, [] { BringTunnelUp(); },
       common::config::kSplitConfigNoTunnelAddress},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    winsim::testing::FreshMachine machine;
    MakeProgramFiles();
    Tamrel::Service::Firewall::RegisterPermanentObjects();
    ASSERT_EQ(controller().DriverStart(), SERVICE_RUNNING);
    BringTunnelUp();
    c.fail();
    ASSERT_EQ(controller().GetUserConfig(true, 1, c.mode == kBypass ? "bypass" : "route",
                                         {PathOf(kGame)}, {kListedIp}),
              0);
    std::size_t filters_after_first = 0, objects_after_first = 0;
    std::vector<bool> protected_before;
    for (int run = 1; run <= 5; ++run) {
      SCOPED_TRACE("failed run " + std::to_string(run));
      protection->Start();
      controller().GetLocalConfig();
      EXPECT_EQ(controller().SetNetworkStrategy(), c.answer);
      protection->Stop();
      EXPECT_EQ(protection->Lost(), std::vector<std::string>());
      EXPECT_EQ(OpenedSince(protected_before), std::vector<std::string>());
      protected_before = ProtectedProbes();
      if (run == 1) {
        filters_after_first = FilterCount();
        objects_after_first = DynamicObjects();
      }
      // One provider, sublayer and kill switch in force, not one more a run.
      EXPECT_EQ(FilterCount(), filters_after_first);
      EXPECT_EQ(DynamicObjects(), objects_after_first);
      if (c.mode == kBypass) {
        EXPECT_EQ(Compare(kBypass).leaks, 0);
      }
    }
    EXPECT_GT(filters_after_first, 0u);
    c.mend();
    controller().GetLocalConfig();
    EXPECT_EQ(controller().SetNetworkStrategy(), 0);
    CheckColumn(c.mode);
    EXPECT_EQ(FilterCount(), c.mode == kBypass ? kBypassFilters : kRouteFilters);
    Disconnect();
    EXPECT_EQ(DynamicObjects(), 0u);
  }
  common::config::SetAdapterWaitSleeper(previous_sleeper);
}

// A retry whose kill switch is incomplete (a DNS-port block refused) does not replace the set of
// the failed run before it: both stay, and nothing that set blocked is let out. The retry that
// succeeds then leaves its own policy alone.
TEST_F(LeakProof, ARetryWhoseKillSwitchIsIncompleteKeepsTheSetBeforeIt) {
  Tamrel::Service::Firewall::RegisterPermanentObjects();
  ConnectBypass();
  winsim::wfp::InjectResult("FwpmCalloutAdd0", FWP_E_IN_USE, 1000);
  ASSERT_EQ(controller().SetNetworkStrategy(), PLUGIN::VPN::kPolicyRedirectFailed);
  winsim::wfp::ClearInjectedResults();
  const std::size_t one_set = DynamicObjects();
  const std::vector<bool> protected_before = ProtectedProbes();

  // The three program permits, the private networks, DHCP, tunnel and loopback rows come first.
  winsim::wfp::InjectResultAfter("FwpmFilterAdd0", FWP_E_IN_USE, 14);
  EXPECT_EQ(controller().SetNetworkStrategy(), PLUGIN::VPN::kPolicyKillSwitchIncomplete);
  winsim::wfp::ClearInjectedResults();
  EXPECT_GT(DynamicObjects(), one_set);
  EXPECT_EQ(OpenedSince(protected_before), std::vector<std::string>());

  EXPECT_EQ(controller().SetNetworkStrategy(), 0);
  CheckColumn(kBypass);
  EXPECT_EQ(FilterCount(), kBypassFilters);
  Disconnect();
  EXPECT_EQ(DynamicObjects(), 0u);
}

namespace {

// `winsim wfp classify` for one probe on this machine: its verdict, the last line's text up to
// the packet layer's note ("connection permitted, redirected to ...", "connection blocked").
std::string ClassifyWithTheTool(const std::wstring& app, const char* remote, int port,
                                const char* protocol, std::uint32_t interface_index) {
  const char* bin = std::getenv("ORVANE_BIN_DIR");
  if (bin == nullptr) return "no ORVANE_BIN_DIR";
  const std::string command = std::string(bin) + "/winsim wfp classify --app '" +
                              common::text::Utf8FromWide(app) + "' --remote " + remote +
                              " --port " + std::to_string(port) + " --proto " + protocol +
                              " --if " + std::to_string(interface_index) + " 2>&1";
  std::string output;
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) output = buffer;
    ::pclose(pipe);
  }
  if (!output.empty() && output.back() == '\n') output.pop_back();
  const std::size_t note = output.find(", packets to the DNS callout");
  return note == std::string::npos ? output : output.substr(0, note);
}

}  // namespace

// The app sends a listed program's path as Windows names it, in any letter case and with either
// separator: the program is permitted past the kill switch and redirected to the local network,
// whichever of its names the connection carries.
TEST_F(LeakProof, AListedProgramNamedAsTheAppSendsItIsPermittedAndRedirected) {
  const std::wstring program = L"C:\\Games\\winform.exe";
  winsim::testing::PlantFile(program, "program");
  for (const std::wstring& listed : {program, std::wstring(L"c:/games/WINFORM.EXE")}) {
    SCOPED_TRACE(common::text::Utf8FromWide(listed));
    Connect(true, "bypass", {listed}, {});
    ASSERT_EQ(controller().SetNetworkStrategy(), 0);
    for (const std::wstring& name :
         {program, std::wstring(L"C:/GAMES/WinForm.exe"), std::wstring(L"\\\\?\\C:\\Games\\winform.exe")}) {
      ProbeSpec spec = P(kNoProgram, "8.8.8.8", 443, kTcp, kEthernet);
      Probe probe = spec.ToProbe();
      probe.app_path = name;
      EXPECT_EQ(Name(Observe(probe, winsim::wfp::TieOrder::kFirstAdded)), std::string("to-local"))
          << common::text::Utf8FromWide(name);
    }
    EXPECT_EQ(ClassifyWithTheTool(program, "8.8.8.8", 443, "tcp", kEthernet),
              std::string("connection permitted, redirected to ") + kLocalIp);
    // A program the user did not list stays behind the kill switch.
    EXPECT_EQ(ClassifyWithTheTool(PathOf(kBrowser), "8.8.8.8", 443, "tcp", kEthernet),
              "connection blocked");
    Disconnect();
  }
}

// The service's own programs are permitted by the application id of the name the service has
// for its folder, which is the id of every other name of the same file.
TEST_F(LeakProof, TheOwnProgramsHaveOneApplicationIdUnderEveryName) {
  for (const Program own : {kOrvane, kWgQuick}) {
    const std::wstring name = PathOf(own);
    std::wstring other = name;
    for (wchar_t& c : other) {
      if (c == L'\\') c = L'/';
      if (c >= L'a' && c <= L'z') c = static_cast<wchar_t>(c - L'a' + L'A');
    }
    FWP_BYTE_BLOB* first = nullptr;
    FWP_BYTE_BLOB* second = nullptr;
    ASSERT_EQ(FwpmGetAppIdFromFileName0(name.c_str(), &first), 0u);
    ASSERT_EQ(FwpmGetAppIdFromFileName0(other.c_str(), &second), 0u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(first->data), first->size),
              std::string(reinterpret_cast<const char*>(second->data), second->size));
    FwpmFreeMemory0(reinterpret_cast<void**>(&first));
    FwpmFreeMemory0(reinterpret_cast<void**>(&second));
  }
  // Switch off: only the own programs bypass; wg-quick.exe reaches the server under any name.
  Connect(false, "", {}, {});
  ASSERT_EQ(controller().SetNetworkStrategy(), 0);
  std::wstring upper = PathOf(kWgQuick);
  for (wchar_t& c : upper) {
    if (c >= L'a' && c <= L'z') c = static_cast<wchar_t>(c - L'a' + L'A');
  }
  EXPECT_EQ(ClassifyWithTheTool(upper, kServerIp, 51820, "udp", kEthernet), "connection permitted");
  EXPECT_EQ(ClassifyWithTheTool(PathOf(kBrowser), kServerIp, 51820, "udp", kEthernet),
            "connection blocked");
  Disconnect();
}
