// The kill switch's rule objects over the simulated engine: what each operation adds, the
// records it keeps, the mends around the DNS rules, and the programs and addresses it permits.
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "firewall/permanent_keys.h"
#include "firewall/providers.h"
#include "firewall/rules.h"
#include "rule_dump.h"
#include "winsim/network.h"
#include "winsim/testing/fresh_machine.h"
#include "winsim/testing/machine_files.h"
#include "winsim/wfp_hooks.h"

namespace {

using nlohmann::json;
using namespace Tamrel::Service::Firewall;
using rules_testing::Filters;
using rules_testing::FindFilter;
using rules_testing::KeyText;
using rules_testing::Printed;
using rules_testing::Rule;
using rules_testing::Rules;

// The tunnel adapter's index, given both to the simulated adapter and to options.tunnelIfIndex; it
// reappears at the end of the tunnel and outside-DNS conditions expected below.
constexpr UINT32 kTunnelIndex = 12;
constexpr DWORD kAlreadyExists = 0x80320009;  // FWP_E_ALREADY_EXISTS
constexpr GUID kZero{};

// The library's action numbers.
constexpr unsigned kBlockHard = 1;
// The tunnel and program permits expect kPermit, while the private networks and the UDP 53 permit
// of BlockOutsideDns expect kPermitHard.
constexpr unsigned kPermit = 2;
constexpr unsigned kPermitHard = 3;
constexpr unsigned kCallout = 4;

// Condition texts as Rules() prints them; the UDP one is expected both in a hard block from
// BlockDnsPorts and in a hard permit from BlockOutsideDns.
constexpr char kUdp53[] = "IP_PROTOCOL 0 17; IP_REMOTE_PORT 0 53";
constexpr char kTcp53[] = "IP_PROTOCOL 0 6; IP_REMOTE_PORT 0 53";
constexpr char kTunnelInterface[] = "IP_LOCAL_INTERFACE 0 luid 6:12";

// Each test starts on a simulated machine with a tunnel adapter and a holder whose dynamic session
// is open; the rule objects built in a test all share holder_ and layers_.
class RuleObjectsTest : public winsim::testing::MachineTest {
 protected:
  void SetUp() override {
    // With no adapter of this index, the tunnel and outside-DNS rules add nothing, as the "tunnel
    // adapter not found" case shows with index 0.
    winsim::network::Adapter tunnel;
    tunnel.index = kTunnelIndex;
    tunnel.friendly_name = L"ORVANE-WireGuard";
    tunnel.ipv4 = {{"10.8.0.2", 32}};
    winsim::network::AddAdapter(tunnel);
    holder_ = std::make_shared<Sievra>();
    // A failing ASSERT_TRUE inside the lambda leaves only the lambda, so SetUp goes on, but gtest
    // still records the failure.
    Printed([&] { ASSERT_TRUE(holder_->CreateDynamicSession()); });
    layers_ = std::make_shared<IpLayer>();
  }
  // Injected engine results would otherwise carry over into the next test.
  void TearDown() override { winsim::wfp::ClearInjectedResults(); }

  // The fields left at their defaults select the dynamic sublayer and dynamic lifetime, as
  // OptionsChooseSublayerAndPersistenceExceptForOutsideDns checks.
  FirewallRuleOptions Options() const {
    FirewallRuleOptions options;
    options.tunnelIfIndex = kTunnelIndex;
    options.serverIp = "203.0.113.9";
    return options;
  }

  // The file is planted so that AppFilter finds it on disk; the returned path is what gets listed.
  static std::wstring MakeFile(const std::wstring& name) {
    const std::wstring path = L"C:\\Games\\" + name;
    winsim::testing::PlantFile(path, "program");
    return path;
  }

  // Shared by every rule object of a test; dropping the last owner releases the session and its
  // dynamic rows.
  std::shared_ptr<Sievra> holder_;
  std::shared_ptr<IpLayer> layers_;
};

// ---- the firewall's operations ----------------------------------------------------------------

TEST_F(RuleObjectsTest, EachFirewallOperationAddsItsRowsWithTheirRecordsAndLines) {
  // For one operation: the rows it should add in order, the record kinds parallel to those rows,
  // and the end of its printed output.
  struct Case {
    const char* name;
    std::function<void(Firewall&, FirewallRuleOptions)> run;
    std::vector<Rule> rules;
    std::vector<UINT32> records;
    std::string printed_tail;  // what the operation's own lines end with
  };
  // Each private range becomes one hard permit on ALE_AUTH_CONNECT_V4 with an address/mask
  // condition.
  auto private_net = [](const char* net) {
    return Rule{
        "Tamrel permit private network",          "(none)", "ALE_AUTH_CONNECT_V4", kPermitHard, 2,
        std::string("IP_REMOTE_ADDRESS 0 ") + net};
  };
  // Expected counts: six private ranges, two tunnel rows (V4 and V6), four DNS-port blocks, and
  // two outside-DNS rows with the callout filter ahead of the UDP 53 permit.
  const Case cases[] = {
      {"private networks",
       [](Firewall& f, FirewallRuleOptions o) { f.PermitPrivateNetworks(o); },
       {private_net("10.0.0.0/255.0.0.0"), private_net("169.254.0.0/255.255.0.0"),
        private_net("172.16.0.0/255.240.0.0"), private_net("192.168.0.0/255.255.0.0"),
        private_net("224.0.0.0/240.0.0.0"), private_net("255.255.255.255/255.255.255.255")},
       std::vector<UINT32>(6, kRecordOther),
       "SievraCreateRemoteNetworkIPv4Filter() res: 0\n"},
      {"tunnel",
       [](Firewall& f, FirewallRuleOptions o) { f.PermitVpnTunnel(o); },
       {{"Tamrel permit VPN tunnel", "Permit TAP adapter traffic", "ALE_AUTH_CONNECT_V4", kPermit,
         4, kTunnelInterface},
        {"Tamrel permit VPN tunnel", "Permit TAP adapter traffic", "ALE_AUTH_CONNECT_V6", kPermit,
         4, kTunnelInterface}},
       {kRecordTunnelPermit, kRecordTunnelPermit},
       "index: 12, ret 0\n"},
      {"DNS ports",
       [](Firewall& f, FirewallRuleOptions o) { EXPECT_TRUE(f.BlockDnsPorts(o)); },
       {{"Tamrel DNS filter", "Block UDP 53 port", "ALE_AUTH_CONNECT_V4", kBlockHard, 3, kUdp53},
        {"Tamrel block DNS", "Block TCP 53 port", "ALE_AUTH_CONNECT_V4", kBlockHard, 3, kTcp53},
        {"Tamrel block DNS", "Block TCP 53 port", "ALE_AUTH_CONNECT_V6", kBlockHard, 3, kTcp53},
        {"Tamrel block DNS", "Block UDP 53 port", "ALE_AUTH_CONNECT_V6", kBlockHard, 3, kUdp53}},
       std::vector<UINT32>(4, kRecordOther),
       "SubLayer::CreateRemoteUdpPortFilter ret 0\nadd filter IPV4  UDP 53 port Block\n"
       "SubLayer::CreateRemoteTcpPortFilter ret 0\nadd filter IPV4  tcp 53 port Block\n"
       "SubLayer::CreateRemoteTcpPortFilter ret 0\nadd filter IPV6  tcp 53 port Block\n"
       "SubLayer::CreateRemoteUdpPortFilter ret 0\nadd filter IPV6  udp 53 port Block\n"},
      {"outside DNS",
       [](Firewall& f, FirewallRuleOptions o) { EXPECT_TRUE(f.BlockOutsideDns(o)); },
       {{"Tamrel block DNS", "Block outside dns", "OUTBOUND_IPPACKET_V4", kCallout, 4,
         "INTERFACE_INDEX 10 12"},
        {"Tamrel DNS filter", "Permit UDP 53 port so we can block it at network layer",
         "ALE_AUTH_CONNECT_V4", kPermitHard, 4, kUdp53}},
       {kRecordOutsideDnsBlock, kRecordDnsPortPermit},
       "SubLayer::BlockOutsideDns() ret 0\nSubLayer::CreateRemoteUdpPortFilter ret 0\n"},
  };
  // Every case shares the holder's session, so rows pile up across cases and only those past
  // `before` belong to the current one.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::size_t before = Filters().size();
    Firewall firewall(layers_, holder_);
    const std::string out = Printed([&] { c.run(firewall, Options()); });
    std::vector<json> added = Filters();
    // After the private networks (6) and the tunnel (2), the DNS-ports case starts with before =
    // 8, and only its own 4 rows are kept.
    added.erase(added.begin(), added.begin() + static_cast<std::ptrdiff_t>(before));
    EXPECT_EQ(Rules(added), c.rules);
    // Record i must hold the key of added row i, so the records follow the order in which the
    // filters were added.
    ASSERT_EQ(firewall.records().size(), c.records.size());
    for (std::size_t i = 0; i < added.size() && i < c.records.size(); ++i) {
      EXPECT_EQ(firewall.records()[i].kind, c.records[i]) << i;
      EXPECT_EQ(KeyText(firewall.records()[i].key), added[i]["key"]) << i;
    }
    for (const json& f : added) {
      // Default options send every row to the dynamic sublayer with dynamic lifetime.
      EXPECT_EQ(f["subLayerKey"], KeyText(holder_->DynamicSublayer->sublayer_id()));
      EXPECT_EQ(f["lifetime"], "dynamic");
    }
    EXPECT_GE(out.size(), c.printed_tail.size());
    // Only the tail is compared because the operation may print other lines first; if out is
    // shorter, min makes the start position 0, so the check fails without substr throwing.
    EXPECT_EQ(out.substr(out.size() - std::min(out.size(), c.printed_tail.size())), c.printed_tail)
        << out;
  }
}

TEST_F(RuleObjectsTest, UdpDnsPermitComesOnlyAfterTheOutsideDnsFilter) {
  struct Case {
    const char* name;
    std::function<void()> arrange;
    UINT32 tunnel_index;
  };
  // Two ways the callout filter is missing: the engine refuses the first filter add, or no adapter
  // has index 0.
  const Case cases[] = {
      {"engine refuses the callout filter",
       [] { winsim::wfp::InjectResult("FwpmFilterAdd0", kAlreadyExists); }, kTunnelIndex},
      {"tunnel adapter not found", [] {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Firewall firewall(layers_, holder_);
    FirewallRuleOptions options = Options();
    options.tunnelIfIndex = c.tunnel_index;
    c.arrange();
    bool blocked = true;
    Printed([&] {
      blocked = firewall.BlockOutsideDns(options);
      // The tunnel permit with index 0 is called too, and it must add nothing either.
      if (c.tunnel_index == 0) firewall.PermitVpnTunnel(options);  // fails closed: nothing added
    });
    EXPECT_FALSE(blocked);
    // The UDP 53 permit is added only after the callout filter is in place, so a refused or
    // skipped callout leaves no open DNS port.
    EXPECT_TRUE(Filters().empty());  // no UDP 53 permit without the callout filter
    EXPECT_TRUE(firewall.records().empty());

    // A later call tries again; once in place, the rows are not added a second time.
    Printed([&] { blocked = firewall.BlockOutsideDns(Options()); });
    EXPECT_TRUE(blocked);
    Printed([&] { blocked = firewall.BlockOutsideDns(Options()); });
    EXPECT_TRUE(blocked);
    // The repeated call also answered true but added no third or fourth row.
    const std::vector<json> added = Filters();
    ASSERT_EQ(added.size(), 2u);
    EXPECT_EQ(added[0]["actionKey"], KeyText(kBlockDnsCalloutKey));
    ASSERT_EQ(firewall.records().size(), 2u);
    EXPECT_EQ(firewall.records()[0].kind, kRecordOutsideDnsBlock);
    EXPECT_EQ(firewall.records()[1].kind, kRecordDnsPortPermit);

    Printed([&] {  // a fresh holder for the next case
      // The old holder goes with this iteration's firewall, so its session and rows are gone
      // before the next case checks that Filters() is empty.
      holder_ = std::make_shared<Sievra>();
      ASSERT_TRUE(holder_->CreateDynamicSession());
    });
  }
}

TEST_F(RuleObjectsTest, DnsPortBlocksAnswerTrueOnlyWhenEveryBlockIsThere) {
  struct Case {
    const char* name;
    std::function<void(IpLayer&, std::shared_ptr<Sievra>&)> arrange;
    bool answer;
    // The DNS port blocks are added in the order UDP V4, TCP V4, TCP V6, UDP V6.
    std::size_t filters;  // what still gets added: the other blocks are not skipped
  };
  const Case cases[] = {
      {"all added", [](IpLayer&, std::shared_ptr<Sievra>&) {}, true, 4},
      {"first refused",
       [](IpLayer&, std::shared_ptr<Sievra>&) {
         // The first add is refused: the other three are added and the answer is false.
         winsim::wfp::InjectResult("FwpmFilterAdd0", kAlreadyExists);
       },
       false, 3},
      {"last refused by the library (IPv6 layer out of range)",
       [](IpLayer& layers, std::shared_ptr<Sievra>&) { layers.ipv6_layers = {9}; }, false, 2},
      {"no sublayer",
       [](IpLayer&, std::shared_ptr<Sievra>& holder) { holder->DynamicSublayer.reset(); }, false,
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets its own holder so that Filters() counts only the rows of that case.
    auto holder = std::make_shared<Sievra>();
    Printed([&] { ASSERT_TRUE(holder->CreateDynamicSession()); });
    auto layers = std::make_shared<IpLayer>();
    c.arrange(*layers, holder);
    Firewall firewall(layers, holder);
    // Set to the opposite of the expected value, so a call that never ran fails the check.
    bool answer = !c.answer;
    Printed([&] { answer = firewall.BlockDnsPorts(Options()); });
    EXPECT_EQ(answer, c.answer);
    EXPECT_EQ(Filters().size(), c.filters);
    EXPECT_EQ(firewall.records().size(), c.filters);  // only added filters are recorded
    // Dropping the holder here, with the firewall gone at the end of the iteration, releases the
    // session before the next case.
    Printed([&] { holder.reset(); });
    winsim::wfp::ClearInjectedResults();
  }
}

TEST_F(RuleObjectsTest, OptionsChooseSublayerAndPersistenceExceptForOutsideDns) {
  Firewall firewall(layers_, holder_);
  FirewallRuleOptions options = Options();
  // By default the dynamic sublayer is chosen; usePermanentSublayer selects the permanent one, and
  // with no holder the answer is null.
  EXPECT_EQ(firewall.SublayerFor(options), holder_->DynamicSublayer);
  options.usePermanentSublayer = 1;
  options.persistent = 1;
  EXPECT_EQ(firewall.SublayerFor(options), holder_->PermanentSublayer);
  EXPECT_EQ(Firewall(layers_, nullptr).SublayerFor(options), nullptr);

  Printed([&] {
    firewall.PermitPrivateNetworks(options);
    EXPECT_TRUE(firewall.BlockOutsideDns(options));
  });
  const std::vector<json> added = Filters();
  // 6 private-network rows plus 2 outside-DNS rows.
  ASSERT_EQ(added.size(), 8u);
  for (std::size_t i = 0; i < 6; ++i) {
    EXPECT_EQ(added[i]["subLayerKey"], KeyText(kPermanentSublayerKey));
    EXPECT_EQ(added[i]["lifetime"], "persistent");
  }
  // The outside-DNS rows stay dynamic in the dynamic sublayer even though the options ask for
  // permanent and persistent.
  for (std::size_t i = 6; i < 8; ++i) {
    EXPECT_EQ(added[i]["subLayerKey"], KeyText(holder_->DynamicSublayer->sublayer_id()));
    EXPECT_EQ(added[i]["lifetime"], "dynamic");
  }

  // The policy's own rows: only keys of filters that exist are recorded.
  const std::size_t before = firewall.records().size();
  firewall.Record(kRecordOther, kZero);
  firewall.Record(kRecordOther, firewall.records()[0].key);
  // Exactly one of the two Record calls adds a row.
  EXPECT_EQ(firewall.records().size(), before + 1);
}

// ---- permitted programs and addresses -----------------------------------------------------------

TEST_F(RuleObjectsTest, ProgramsArePermittedOnceAndOnlyWhenTheyExistOnDisk) {
  const std::wstring game = MakeFile(L"game.exe");
  const std::wstring tool = MakeFile(L"tool.exe");
  const std::wstring folder = L"C:\\Games\\launcher";
  winsim::testing::MakeMachineFolder(folder);
  const std::wstring missing = L"C:\\Games\\missing.exe";
  layers_->ipv4_layers = {2, 3};  // the map keeps the key of the first layer's filter

  AppFilter apps(holder_, layers_);
  // Four entries, but the missing file is dropped and the duplicate game is ignored: 2 permitted
  // paths times 2 layers make 4 filters.
  Printed([&] { apps.PermitApps({game, missing, game, folder}); });
  EXPECT_EQ(apps.permitted().count(missing), 0u);
  ASSERT_EQ(apps.permitted().count(game), 1u);
  EXPECT_EQ(apps.permitted().count(folder), 1u);  // a folder counts as existing

  std::vector<json> added = Filters();
  ASSERT_EQ(added.size(), 4u) << "game and the folder, two layers each";
  const Rule permit{
      "Tamrel permit app", "Allow app to bypass VPN tunnel", "ALE_AUTH_CONNECT_V4", kPermit, 14,
      "ALE_APP_ID 0 app"};
  EXPECT_EQ(rules_testing::RuleOf(added[0]), permit);
  EXPECT_EQ(added[1]["layerName"], "FWPM_LAYER_ALE_AUTH_CONNECT_V6");
  // permitted() maps each path to the key of its first filter.
  EXPECT_EQ(added[0]["key"], KeyText(apps.permitted().at(game)));
  for (const json& f : added) {
    EXPECT_EQ(f["subLayerKey"], KeyText(holder_->DynamicSublayer->sublayer_id()));
    EXPECT_EQ(f["lifetime"], "dynamic");
  }

  // A later call adds only what is new.
  Printed([&] { apps.PermitApps({tool, game}); });
  added = Filters();
  EXPECT_EQ(added.size(), 6u);
  EXPECT_EQ(apps.permitted().size(), 3u);
}

TEST_F(RuleObjectsTest, AddressesArePermittedOnceAsHostNetworks) {
  // Both layers are IPv4, so each address gets two identical V4 rows.
  layers_->ipv4_layers = {2, 2};
  PermittedRemoteAddress addresses(layers_, holder_);
  Printed([&] {
    addresses.PermitAddress("198.51.100.7");
    addresses.PermitAddress("198.51.100.7");
    // The repeated address is skipped: 2 addresses times 2 rows give 4 filters.
    addresses.PermitAddress("203.0.113.1");
  });
  const std::vector<json> added = Filters();
  ASSERT_EQ(added.size(), 4u);
  const Rule permit{"Halvex permit remote address",
                    "",
                    "ALE_AUTH_CONNECT_V4",
                    kPermit,
                    14,
                    "IP_REMOTE_ADDRESS 0 198.51.100.7/255.255.255.255"};
  EXPECT_EQ(rules_testing::RuleOf(added[0]), permit);
  EXPECT_EQ(rules_testing::RuleOf(added[1]), permit);
  EXPECT_EQ(added[0]["key"], KeyText(addresses.permitted().at("198.51.100.7")));
  // The second address's first row comes after both rows of the first address.
  EXPECT_EQ(added[2]["key"], KeyText(addresses.permitted().at("203.0.113.1")));
  EXPECT_EQ(addresses.permitted().size(), 2u);
  for (const json& f : added) EXPECT_EQ(f["lifetime"], "dynamic");

  // Text that is not an address: the library refuses it, nothing is added.
  const std::string out = Printed([&] { addresses.PermitAddress("not-an-address"); });
  EXPECT_NE(out.find("excption Invalid format\n"), std::string::npos) << out;
  // The refused text adds no row, so the count stays at 4.
  EXPECT_EQ(Filters().size(), 4u);
}

TEST(CaseInsensitiveLessTest, FoldsAsciiLettersOnly) {
  struct Case {
    const wchar_t* a;
    const wchar_t* b;
    bool a_less_b;
    bool b_less_a;
  };
  const Case cases[] = {
      {L"C:\\Game\\Game.EXE", L"c:\\game\\game.exe", false, false},  // equal
      {L"abc", L"ABD", true, false},
      {L"ab", L"ABC", true, false},  // a proper prefix comes first
      {L"", L"a", true, false},
      {L"[", L"A", true, false},  // folded to lower case: '[' (0x5B) < 'a' (0x61)
      {L"_", L"z", true, false},
      {L"\u00C9", L"\u00E9", true, false},  // non-ASCII letters are not folded
      {L"Z", L"a", false, true},
  };
  const CaseInsensitiveLess less;
  for (const Case& c : cases) {
    // The wide strings are traced by their lengths only.
    SCOPED_TRACE(testing::Message()
                 << std::wstring(c.a).size() << " vs " << std::wstring(c.b).size());
    EXPECT_EQ(less(c.a, c.b), c.a_less_b);
    EXPECT_EQ(less(c.b, c.a), c.b_less_a);
  }

  // In a set, the first of two paths that differ only in ASCII case stays.
  std::set<std::wstring, CaseInsensitiveLess> set;
  for (const wchar_t* path : {L"C:\\Apps\\Tool.exe", L"c:\\apps\\tool.EXE", L"C:\\Apps\\b.exe"}) {
    set.insert(path);
  }
  EXPECT_EQ(std::vector<std::wstring>(set.begin(), set.end()),
            (std::vector<std::wstring>{L"C:\\Apps\\b.exe", L"C:\\Apps\\Tool.exe"}));
}

// ---- lifetime -----------------------------------------------------------------------------------

TEST_F(RuleObjectsTest, EveryRuleGoesWhenTheLastOwnerOfTheSessionGoes) {
  const std::wstring game = MakeFile(L"game.exe");
  auto firewall = std::make_shared<Firewall>(layers_, holder_);
  auto apps = std::make_shared<AppFilter>(holder_, layers_);
  auto addresses = std::make_shared<PermittedRemoteAddress>(layers_, holder_);
  Printed([&] {
    apps->PermitApps({game});
    firewall->PermitPrivateNetworks(Options());
    firewall->PermitVpnTunnel(Options());
    EXPECT_TRUE(firewall->BlockDnsPorts(Options()));
    EXPECT_TRUE(firewall->BlockOutsideDns(Options()));
    addresses->PermitAddress("198.51.100.7");
  });
  // 1 program permit, 6 private networks, 2 tunnel rows, 4 DNS blocks, 2 outside-DNS rows and 1
  // address: 16 rows.
  EXPECT_EQ(Filters().size(), 1u + 6u + 2u + 4u + 2u + 1u);

  // The rule objects keep the holder, and so the session, alive.
  holder_.reset();
  EXPECT_EQ(Filters().size(), 16u);
  Printed([&] {
    // With two of the three owners gone, the address object still keeps the session open.
    firewall.reset();
    apps.reset();
  });
  EXPECT_EQ(Filters().size(), 16u);
  // Dropping the last owner releases the session, and the engine removes its dynamic objects.
  const std::string out = Printed([&] { addresses.reset(); });
  EXPECT_NE(out.find("----------session release\n"), std::string::npos);
  const json dump = winsim::wfp::DumpObjects();
  EXPECT_TRUE(dump["filters"].empty());
  // No object of any kind may keep a dynamic lifetime after the release.
  for (const auto& [kind, objects] : dump.items()) {
    for (const json& o : objects) EXPECT_NE(o["lifetime"], "dynamic") << kind;
  }
}

}  // namespace
