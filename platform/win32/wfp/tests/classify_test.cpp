// Classification: filter arbitration across weights and sublayers, condition matching, the
// layers of a connection, objects of other sessions and processes, and `winsim wfp classify`.
#include <arpa/inet.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "child_process.h"
#include "wfp_test_support.h"
#include "winsim/testing/machine_files.h"
#include "winsim/machine.h"
#include "winsim/network.h"
#include "winsim/wfp_classify.h"

using namespace wfp_test;
using winsim::wfp::Classify;
using winsim::wfp::Probe;
using winsim::wfp::Verdict;
using Action = Verdict::Action;

namespace {

const GUID kProvider = Key(1);
const GUID kHigh = Key(2);  // sublayer weight 200
const GUID kLow = Key(3);   // sublayer weight 100
const GUID kCallout = Key(4);
const GUID kContext = Key(5);

// One filter's weight: an FWP_UINT8 range, FWP_EMPTY (-1) or an FWP_UINT64.
struct Weight {
  int range = -1;
  UINT64 exact = 0;
  bool uint64 = false;
};

enum class Kind { kPermit, kBlock, kCallout, kInspection };

struct Spec {
  const GUID* sublayer;  // null: the universal sublayer
  Weight weight;
  Kind kind;
  bool hard = false;
  UINT16 only_port = 0;  // non-zero: matches only that remote port
  bool disabled = false;
};

// Opens a dynamic session with the provider, two sublayers, a callout and its context.
HANDLE Prepared() {
  HANDLE h = Open(true);
  EXPECT_EQ(AddProvider(h, kProvider, false), 0u);
  FWPM_SUBLAYER0 s{};
  s.displayData = Display(L"s");
  s.providerKey = const_cast<GUID*>(&kProvider);
  s.subLayerKey = kHigh;
  s.weight = 200;
  EXPECT_EQ(FwpmSubLayerAdd0(h, &s, nullptr), 0u);
  s.subLayerKey = kLow;
  s.weight = 100;
  EXPECT_EQ(FwpmSubLayerAdd0(h, &s, nullptr), 0u);
  EXPECT_EQ(AddCallout(h, kCallout, &kProvider, FWPM_LAYER_ALE_AUTH_CONNECT_V4, false), 0u);
  EXPECT_EQ(AddContext(h, kContext, &kProvider, 0x6401A8C0u), 0u);
  return h;
}

DWORD AddSpec(HANDLE h, const Spec& spec, const GUID& key) {
  FWPM_FILTER0 f = BlockFilter(key, &kProvider, spec.sublayer ? *spec.sublayer : GUID{});
  UINT64 exact = spec.weight.exact;
  if (spec.weight.uint64) {
    f.weight.type = FWP_UINT64;
    f.weight.uint64 = &exact;
  } else if (spec.weight.range >= 0) {
    f.weight.type = FWP_UINT8;
    f.weight.uint8 = static_cast<UINT8>(spec.weight.range);
  }
  switch (spec.kind) {
    case Kind::kPermit:
      f.action.type = FWP_ACTION_PERMIT;
      break;
    case Kind::kBlock:
      f.action.type = FWP_ACTION_BLOCK;
      break;
    case Kind::kCallout:
    case Kind::kInspection:
      f.action.type = spec.kind == Kind::kCallout ? FWP_ACTION_CALLOUT_TERMINATING
                                                  : FWP_ACTION_CALLOUT_INSPECTION;
      f.action.calloutKey = kCallout;
      f.flags |= FWPM_FILTER_FLAG_HAS_PROVIDER_CONTEXT;
      f.providerContextKey = kContext;
      break;
  }
  if (spec.hard) f.flags |= FWPM_FILTER_FLAG_CLEAR_ACTION_RIGHT;
  if (spec.disabled) f.flags |= FWPM_FILTER_FLAG_DISABLED;
  FWPM_FILTER_CONDITION0 port{};
  if (spec.only_port != 0) {
    port.fieldKey = FWPM_CONDITION_IP_REMOTE_PORT;
    port.matchType = FWP_MATCH_EQUAL;
    port.conditionValue.type = FWP_UINT16;
    port.conditionValue.uint16 = spec.only_port;
    f.numFilterConditions = 1;
    f.filterCondition = &port;
  }
  return AddFilter(h, f);
}

Probe ToRemote(const char* address, UINT16 port = 443) {
  Probe p;
  p.app_path = L"C:\\Games\\game.exe";
  p.remote_address = address;
  p.remote_port = port;
  return p;
}

std::string Winsim(const std::string& args, int* status) {
  FILE* out =
      ::popen((std::string(std::getenv("ORVANE_BIN_DIR")) + "/winsim " + args).c_str(), "r");
  std::string text;
  char buf[512];
  while (out != nullptr && std::fgets(buf, sizeof buf, out) != nullptr) text += buf;
  *status = out != nullptr ? ::pclose(out) : -1;
  return text;
}

}  // namespace

using Arbitration = WfpTest;

TEST_F(Arbitration, DecidesAsTheDocumentedRulesOfWeightsSublayersAndActionRights) {
  constexpr int kNone = -1;
  const Weight w1{1}, w2{2}, w14{14}, w15{15}, empty{};
  const Weight above15{-1, (UINT64{15} << 60) + 1, true};
  struct Case {
    const char* name;
    std::vector<Spec> filters;  // added in this order; keys Key(100 + i)
    UINT16 port;
    Action action;
    int decider;  // index into filters, or kNone
  };
  const Case cases[] = {
      {"no filter: permit", {}, 443, Action::kPermit, kNone},
      {"nothing matches: permit",
       {{&kHigh, w2, Kind::kBlock, false, 53}},
       443,
       Action::kPermit,
       kNone},
      {"higher weight wins within a sublayer",
       {{&kHigh, w1, Kind::kBlock}, {&kHigh, w14, Kind::kPermit}},
       443,
       Action::kPermit,
       1},
      {"higher weight block wins within a sublayer",
       {{&kHigh, w14, Kind::kBlock}, {&kHigh, w1, Kind::kPermit}},
       443,
       Action::kBlock,
       0},
      {"a heavier filter that does not match is passed over",
       {{&kHigh, w15, Kind::kPermit, false, 53}, {&kHigh, w1, Kind::kBlock}},
       443,
       Action::kBlock,
       1},
      {"the first matching filter decides, a lighter one is not consulted",
       {{&kHigh, w15, Kind::kPermit, false, 53}, {&kHigh, w1, Kind::kBlock}},
       53,
       Action::kPermit,
       0},
      {"equal weights: the filter added first",
       {{&kHigh, w2, Kind::kPermit}, {&kHigh, w2, Kind::kBlock}},
       443,
       Action::kPermit,
       0},
      {"an FWP_UINT64 weight above range 15",
       {{&kHigh, w15, Kind::kPermit}, {&kHigh, above15, Kind::kBlock}},
       443,
       Action::kBlock,
       1},
      {"FWP_EMPTY is range 0",
       {{&kHigh, empty, Kind::kBlock}, {&kHigh, w1, Kind::kPermit}},
       443,
       Action::kPermit,
       1},
      {"disabled filters take no part",
       {{&kHigh, w15, Kind::kBlock, false, 0, true}, {&kHigh, w1, Kind::kPermit}},
       443,
       Action::kPermit,
       1},
      {"a lower sublayer's block overrides a soft permit",
       {{&kHigh, w15, Kind::kPermit}, {&kLow, w1, Kind::kBlock}},
       443,
       Action::kBlock,
       1},
      {"a hard permit is not overridden by a lower sublayer",
       {{&kHigh, w1, Kind::kPermit, true}, {&kLow, w15, Kind::kBlock}},
       443,
       Action::kPermit,
       0},
      {"a lower sublayer's permit overrides a soft block",
       {{&kHigh, w15, Kind::kBlock}, {&kLow, w1, Kind::kPermit}},
       443,
       Action::kPermit,
       1},
      {"a hard block is not overridden by a lower sublayer",
       {{&kHigh, w1, Kind::kBlock, true}, {&kLow, w15, Kind::kPermit, true}},
       443,
       Action::kBlock,
       0},
      {"sublayer weight, not filter weight, orders sublayers",
       {{&kLow, w15, Kind::kPermit, true}, {&kHigh, w1, Kind::kBlock, true}},
       443,
       Action::kBlock,
       1},
      {"the universal sublayer comes last",
       {{nullptr, w15, Kind::kBlock, true}, {&kLow, w1, Kind::kPermit, true}},
       443,
       Action::kPermit,
       1},
      {"a terminating callout reports itself",
       {{&kHigh, w14, Kind::kCallout}, {&kHigh, w1, Kind::kBlock}},
       443,
       Action::kCallout,
       0},
      {"a callout decides over a lower sublayer's hard block",
       {{&kHigh, w1, Kind::kCallout}, {&kLow, w15, Kind::kBlock, true}},
       443,
       Action::kCallout,
       0},
      {"an inspection callout does not decide",
       {{&kHigh, w15, Kind::kInspection}, {&kHigh, w1, Kind::kBlock}},
       443,
       Action::kBlock,
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HANDLE h = Prepared();
    for (std::size_t i = 0; i < c.filters.size(); ++i) {
      ASSERT_EQ(AddSpec(h, c.filters[i], Key(100 + static_cast<std::uint32_t>(i))), 0u);
    }
    const Verdict v = Classify(FWPM_LAYER_ALE_AUTH_CONNECT_V4, ToRemote("8.8.8.8", c.port));
    EXPECT_EQ(v.action, c.action);
    EXPECT_EQ(v.layer, "ALE_AUTH_CONNECT_V4");
    const GUID want =
        c.decider == kNone ? GUID{} : Key(100 + static_cast<std::uint32_t>(c.decider));
    EXPECT_EQ(v.filter_key, want);
    if (v.action == Action::kCallout) {
      EXPECT_EQ(v.callout_key, kCallout);
      EXPECT_EQ(v.context, (std::vector<std::uint8_t>{0xC0, 0xA8, 0x01, 0x64}));
    }
    ASSERT_EQ(FwpmEngineClose0(h), 0u);
  }
}

TEST_F(Arbitration, FiltersOfOneWeightFollowTheRequestedOrder) {
  HANDLE h = Prepared();
  ASSERT_EQ(AddSpec(h, {&kHigh, {3}, Kind::kPermit}, Key(100)), 0u);
  ASSERT_EQ(AddSpec(h, {&kHigh, {3}, Kind::kBlock}, Key(101)), 0u);
  ASSERT_EQ(AddSpec(h, {&kHigh, {2}, Kind::kBlock}, Key(102)), 0u);
  const Probe probe = ToRemote("8.8.8.8");
  using winsim::wfp::TieOrder;
  EXPECT_EQ(Classify(FWPM_LAYER_ALE_AUTH_CONNECT_V4, probe, TieOrder::kFirstAdded).filter_key,
            Key(100));
  EXPECT_EQ(Classify(FWPM_LAYER_ALE_AUTH_CONNECT_V4, probe, TieOrder::kLastAdded).filter_key,
            Key(101));
  const auto reversed = winsim::wfp::ClassifyConnection(probe, TieOrder::kLastAdded);
  EXPECT_FALSE(reversed.permitted);
  ASSERT_EQ(FwpmEngineClose0(h), 0u);
}

using Conditions = WfpTest;

namespace {

// A condition with the storage its pointers point at.
struct Cond {
  GUID field{};
  FWP_MATCH_TYPE match = FWP_MATCH_EQUAL;
  FWP_CONDITION_VALUE0 value{};
  std::shared_ptr<FWP_V4_ADDR_AND_MASK> v4;
  std::shared_ptr<FWP_V6_ADDR_AND_MASK> v6;
  std::shared_ptr<FWP_RANGE0> range;
  std::shared_ptr<FWP_BYTE_ARRAY16> array;
  std::shared_ptr<UINT64> u64;
  std::shared_ptr<std::vector<UINT8>> blob_bytes;
  std::shared_ptr<FWP_BYTE_BLOB> blob;
};

Cond NewCond(const GUID& field, FWP_MATCH_TYPE match) {
  Cond c;
  c.field = field;
  c.match = match;
  return c;
}

UINT32 V4(const char* text) {
  in_addr a{};
  EXPECT_EQ(::inet_pton(AF_INET, text, &a), 1) << text;
  return ntohl(a.s_addr);
}

Cond U32(const GUID& field, FWP_MATCH_TYPE m, UINT32 v) {
  Cond c = NewCond(field, m);
  c.value.type = FWP_UINT32;
  c.value.uint32 = v;
  return c;
}
Cond Port(FWP_MATCH_TYPE m, UINT16 v) {
  Cond c = NewCond(FWPM_CONDITION_IP_REMOTE_PORT, m);
  c.value.type = FWP_UINT16;
  c.value.uint16 = v;
  return c;
}
Cond PortRange(UINT16 low, UINT16 high) {
  Cond c = NewCond(FWPM_CONDITION_IP_REMOTE_PORT, FWP_MATCH_RANGE);
  c.range = std::make_shared<FWP_RANGE0>();
  c.range->valueLow.type = c.range->valueHigh.type = FWP_UINT16;
  c.range->valueLow.uint16 = low;
  c.range->valueHigh.uint16 = high;
  c.value.type = FWP_RANGE_TYPE;
  c.value.rangeValue = c.range.get();
  return c;
}
Cond Protocol(UINT8 v) {
  Cond c = NewCond(FWPM_CONDITION_IP_PROTOCOL, FWP_MATCH_EQUAL);
  c.value.type = FWP_UINT8;
  c.value.uint8 = v;
  return c;
}
Cond Net4(FWP_MATCH_TYPE m, const char* addr, const char* mask) {
  Cond c = NewCond(FWPM_CONDITION_IP_REMOTE_ADDRESS, m);
  c.v4 = std::make_shared<FWP_V4_ADDR_AND_MASK>(FWP_V4_ADDR_AND_MASK{V4(addr), V4(mask)});
  c.value.type = FWP_V4_ADDR_MASK;
  c.value.v4AddrMask = c.v4.get();
  return c;
}
Cond Net6(const char* addr, UINT8 prefix) {
  Cond c = NewCond(FWPM_CONDITION_IP_REMOTE_ADDRESS, FWP_MATCH_EQUAL);
  c.v6 = std::make_shared<FWP_V6_ADDR_AND_MASK>();
  EXPECT_EQ(::inet_pton(AF_INET6, addr, c.v6->addr), 1);
  c.v6->prefixLength = prefix;
  c.value.type = FWP_V6_ADDR_MASK;
  c.value.v6AddrMask = c.v6.get();
  return c;
}
Cond Addr6(const char* addr) {
  Cond c = NewCond(FWPM_CONDITION_IP_REMOTE_ADDRESS, FWP_MATCH_EQUAL);
  c.array = std::make_shared<FWP_BYTE_ARRAY16>();
  EXPECT_EQ(::inet_pton(AF_INET6, addr, c.array->byteArray16), 1);
  c.value.type = FWP_BYTE_ARRAY16_TYPE;
  c.value.byteArray16 = c.array.get();
  return c;
}
Cond Luid(UINT64 luid) {
  Cond c = NewCond(FWPM_CONDITION_IP_LOCAL_INTERFACE, FWP_MATCH_EQUAL);
  c.u64 = std::make_shared<UINT64>(luid);
  c.value.type = FWP_UINT64;
  c.value.uint64 = c.u64.get();
  return c;
}
Cond App(FWP_MATCH_TYPE m, const wchar_t* path) {
  Cond c = NewCond(FWPM_CONDITION_ALE_APP_ID, m);
  FWP_BYTE_BLOB* id = nullptr;
  EXPECT_EQ(FwpmGetAppIdFromFileName0(path, &id), 0u);
  c.blob_bytes = std::make_shared<std::vector<UINT8>>(id->data, id->data + id->size);
  FwpmFreeMemory0(reinterpret_cast<void**>(&id));
  c.blob = std::make_shared<FWP_BYTE_BLOB>(
      FWP_BYTE_BLOB{static_cast<UINT32>(c.blob_bytes->size()), c.blob_bytes->data()});
  c.value.type = FWP_BYTE_BLOB_TYPE;
  c.value.byteBlob = c.blob.get();
  return c;
}

}  // namespace

TEST_F(Conditions, MatchEveryTypeAndValueKindTheFilterLibraryEmits) {
  winsim::testing::PlantFile(L"C:\\Games\\Game.exe", "MZ");
  winsim::testing::PlantFile(L"C:\\Games\\other.exe", "MZ");
  const std::uint64_t ethernet_luid = [] {
    const auto a = winsim::network::FindAdapter(winsim::network::kDefaultEthernetIndex);
    return a->luid != 0 ? a->luid : winsim::network::DefaultLuid(a->type, a->index);
  }();
  const auto game = [](const char* remote, UINT16 port = 443, UINT8 proto = 6) {
    Probe p = ToRemote(remote, port);
    p.app_path = L"c:\\GAMES\\game.exe";  // the filter's program in another letter case
    p.protocol = proto;
    return p;
  };
  Probe other = ToRemote("8.8.8.8");
  other.app_path = L"C:\\Games\\other.exe";
  Probe system = ToRemote("8.8.8.8");
  system.app_path.clear();
  Probe on_ethernet = ToRemote("8.8.8.8");
  on_ethernet.interface_index = winsim::network::kDefaultEthernetIndex;
  Probe on_loopback_if = ToRemote("8.8.8.8");
  on_loopback_if.interface_index = 1;
  Probe flagged = ToRemote("10.0.0.1");
  flagged.loopback = true;

  const bool v4 = false, v6 = true;
  struct Row {
    const char* name;
    std::vector<Cond> conditions;
    bool v6_layer;
    Probe probe;
    bool matches;
  };
  const Row rows[] = {
      {"address equal",
       {U32(FWPM_CONDITION_IP_REMOTE_ADDRESS, FWP_MATCH_EQUAL, V4("8.8.8.8"))},
       v4,
       game("8.8.8.8"),
       true},
      {"address equal, other address",
       {U32(FWPM_CONDITION_IP_REMOTE_ADDRESS, FWP_MATCH_EQUAL, V4("8.8.8.8"))},
       v4,
       game("8.8.4.4"),
       false},
      {"address in network",
       {Net4(FWP_MATCH_EQUAL, "10.0.0.0", "255.0.0.0")},
       v4,
       game("10.20.30.40"),
       true},
      {"address outside network",
       {Net4(FWP_MATCH_EQUAL, "172.16.0.0", "255.240.0.0")},
       v4,
       game("172.32.0.1"),
       false},
      {"host mask",
       {Net4(FWP_MATCH_EQUAL, "1.2.3.4", "255.255.255.255")},
       v4,
       game("1.2.3.4"),
       true},
      {"address not in network",
       {Net4(FWP_MATCH_NOT_EQUAL, "10.0.0.0", "255.0.0.0")},
       v4,
       game("11.0.0.1"),
       true},
      {"IPv6 prefix", {Net6("fd00::", 8)}, v6, game("fd12:3456::1"), true},
      {"IPv6 outside prefix", {Net6("fd00::", 8)}, v6, game("fe80::1"), false},
      {"IPv6 address equal", {Addr6("2001:db8::53")}, v6, game("2001:db8::53"), true},
      {"port equal", {Port(FWP_MATCH_EQUAL, 53)}, v4, game("8.8.8.8", 53), true},
      {"port equal, other port", {Port(FWP_MATCH_EQUAL, 53)}, v4, game("8.8.8.8", 5353), false},
      {"port not equal", {Port(FWP_MATCH_NOT_EQUAL, 53)}, v4, game("8.8.8.8", 443), true},
      {"port greater", {Port(FWP_MATCH_GREATER, 1023)}, v4, game("8.8.8.8", 1024), true},
      {"port less or equal",
       {Port(FWP_MATCH_LESS_OR_EQUAL, 1023)},
       v4,
       game("8.8.8.8", 1024),
       false},
      {"port in range", {PortRange(1000, 2000)}, v4, game("8.8.8.8", 2000), true},
      {"port above range", {PortRange(1000, 2000)}, v4, game("8.8.8.8", 2001), false},
      {"protocol", {Protocol(17)}, v4, game("8.8.8.8", 53, 17), true},
      {"protocol, other", {Protocol(17)}, v4, game("8.8.8.8", 53, 6), false},
      {"loopback flag by address",
       {U32(FWPM_CONDITION_FLAGS, FWP_MATCH_FLAGS_ALL_SET, FWP_CONDITION_FLAG_IS_LOOPBACK)},
       v4,
       game("127.0.0.1"),
       true},
      {"loopback flag by address v6",
       {U32(FWPM_CONDITION_FLAGS, FWP_MATCH_FLAGS_ALL_SET, FWP_CONDITION_FLAG_IS_LOOPBACK)},
       v6,
       game("::1"),
       true},
      {"loopback flag as the probe says",
       {U32(FWPM_CONDITION_FLAGS, FWP_MATCH_FLAGS_ANY_SET, FWP_CONDITION_FLAG_IS_LOOPBACK)},
       v4,
       flagged,
       true},
      {"no loopback flag",
       {U32(FWPM_CONDITION_FLAGS, FWP_MATCH_FLAGS_ALL_SET, FWP_CONDITION_FLAG_IS_LOOPBACK)},
       v4,
       game("8.8.8.8"),
       false},
      {"flags none set",
       {U32(FWPM_CONDITION_FLAGS, FWP_MATCH_FLAGS_NONE_SET, FWP_CONDITION_FLAG_IS_LOOPBACK)},
       v4,
       game("8.8.8.8"),
       true},
      {"interface index not equal, same index",
       {U32(FWPM_CONDITION_INTERFACE_INDEX, FWP_MATCH_NOT_EQUAL,
            winsim::network::kDefaultEthernetIndex)},
       v4,
       on_ethernet,
       false},
      {"interface index not equal, other index",
       {U32(FWPM_CONDITION_INTERFACE_INDEX, FWP_MATCH_NOT_EQUAL,
            winsim::network::kDefaultEthernetIndex)},
       v4,
       on_loopback_if,
       true},
      {"interface index 0 is the default route's interface",
       {U32(FWPM_CONDITION_INTERFACE_INDEX, FWP_MATCH_EQUAL,
            winsim::network::kDefaultEthernetIndex)},
       v4,
       game("8.8.8.8"),
       true},
      {"local interface LUID", {Luid(ethernet_luid)}, v4, on_ethernet, true},
      {"local interface LUID, other interface", {Luid(ethernet_luid)}, v4, on_loopback_if, false},
      {"app id equal, any letter case",
       {App(FWP_MATCH_EQUAL, L"C:\\Games\\Game.exe")},
       v4,
       game("8.8.8.8"),
       true},
      {"app id equal, other program",
       {App(FWP_MATCH_EQUAL, L"C:\\Games\\Game.exe")},
       v4,
       other,
       false},
      {"app id equal, no program",
       {App(FWP_MATCH_EQUAL, L"C:\\Games\\Game.exe")},
       v4,
       system,
       false},
      {"app id not equal, other program",
       {App(FWP_MATCH_NOT_EQUAL, L"C:\\Games\\Game.exe")},
       v4,
       other,
       true},
      {"app id not equal, no program",
       {App(FWP_MATCH_NOT_EQUAL, L"C:\\Games\\Game.exe")},
       v4,
       system,
       false},
      {"same field: any condition",
       {Port(FWP_MATCH_EQUAL, 53), Port(FWP_MATCH_EQUAL, 67)},
       v4,
       game("8.8.8.8", 67, 17),
       true},
      {"different fields: every field",
       {Protocol(17), Port(FWP_MATCH_EQUAL, 53)},
       v4,
       game("8.8.8.8", 53, 6),
       false},
      {"different fields, all met",
       {Protocol(17), Port(FWP_MATCH_EQUAL, 53)},
       v4,
       game("8.8.8.8", 53, 17),
       true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    HANDLE h = Open(true);
    FWPM_FILTER0 f = BlockFilter(Key(10), nullptr, GUID{});
    f.layerKey = row.v6_layer ? FWPM_LAYER_ALE_AUTH_CONNECT_V6 : FWPM_LAYER_ALE_AUTH_CONNECT_V4;
    std::vector<FWPM_FILTER_CONDITION0> conditions;
    for (const Cond& c : row.conditions) conditions.push_back({c.field, c.match, c.value});
    f.numFilterConditions = static_cast<UINT32>(conditions.size());
    f.filterCondition = conditions.data();
    ASSERT_EQ(AddFilter(h, f), 0u);
    const Verdict v = Classify(f.layerKey, row.probe);
    EXPECT_EQ(v.action, row.matches ? Action::kBlock : Action::kPermit);
    ASSERT_EQ(FwpmEngineClose0(h), 0u);
  }
}

TEST_F(Conditions, AddressesOfTheWrongFamilyOrLayerAreRefused) {
  EXPECT_THROW(Classify(FWPM_LAYER_ALE_AUTH_CONNECT_V6, ToRemote("8.8.8.8")),
               std::invalid_argument);
  EXPECT_THROW(Classify(FWPM_LAYER_ALE_AUTH_CONNECT_V4, ToRemote("8.8.8")), std::invalid_argument);
  EXPECT_THROW(Classify(Key(77), ToRemote("8.8.8.8")), std::invalid_argument);
  EXPECT_EQ(winsim::wfp::FindLayer("ALE_AUTH_CONNECT_V4"), &FWPM_LAYER_ALE_AUTH_CONNECT_V4);
  EXPECT_EQ(winsim::wfp::FindLayer("FWPM_LAYER_OUTBOUND_IPPACKET_V4"),
            &FWPM_LAYER_OUTBOUND_IPPACKET_V4);
  EXPECT_EQ(winsim::wfp::FindLayer("AUTH_CONNECT"), nullptr);
}

using Connections = WfpTest;

TEST_F(Connections, CrossTheRedirectAuthAndPacketLayers) {
  HANDLE h = Prepared();
  // A redirect callout with a context in network byte order, and a packet callout.
  const GUID redirect = Key(20), packet = Key(21);
  ASSERT_EQ(AddCallout(h, redirect, &kProvider, FWPM_LAYER_ALE_CONNECT_REDIRECT_V4, false), 0u);
  ASSERT_EQ(AddCallout(h, packet, &kProvider, FWPM_LAYER_OUTBOUND_IPPACKET_V4, false), 0u);
  FWPM_FILTER0 f = BlockFilter(Key(30), &kProvider, kHigh);
  f.layerKey = FWPM_LAYER_ALE_CONNECT_REDIRECT_V4;
  f.action.type = FWP_ACTION_CALLOUT_TERMINATING;
  f.action.calloutKey = redirect;
  f.flags = FWPM_FILTER_FLAG_HAS_PROVIDER_CONTEXT;
  f.providerContextKey = kContext;  // c0 a8 01 64
  ASSERT_EQ(AddFilter(h, f), 0u);
  f = BlockFilter(Key(31), &kProvider, kHigh);
  f.layerKey = FWPM_LAYER_OUTBOUND_IPPACKET_V4;
  f.action.type = FWP_ACTION_CALLOUT_TERMINATING;
  f.action.calloutKey = packet;
  Cond server = U32(FWPM_CONDITION_IP_REMOTE_ADDRESS, FWP_MATCH_EQUAL, V4("8.8.8.8"));
  FWPM_FILTER_CONDITION0 to_server{server.field, server.match, server.value};
  f.numFilterConditions = 1;
  f.filterCondition = &to_server;
  ASSERT_EQ(AddFilter(h, f), 0u);
  Cond net = Net4(FWP_MATCH_EQUAL, "203.0.113.0", "255.255.255.0");
  FWPM_FILTER_CONDITION0 blocked_net{net.field, net.match, net.value};
  f = BlockFilter(Key(32), &kProvider, kHigh);
  f.numFilterConditions = 1;
  f.filterCondition = &blocked_net;
  ASSERT_EQ(AddFilter(h, f), 0u);

  auto out = winsim::wfp::ClassifyConnection(ToRemote("8.8.8.8", 53));
  ASSERT_EQ(out.verdicts.size(), 4u);
  EXPECT_EQ(out.verdicts[0].layer, "ALE_BIND_REDIRECT_V4");
  EXPECT_EQ(out.verdicts[1].layer, "ALE_CONNECT_REDIRECT_V4");
  EXPECT_EQ(out.verdicts[2].layer, "ALE_AUTH_CONNECT_V4");
  EXPECT_EQ(out.verdicts[3].layer, "OUTBOUND_IPPACKET_V4");
  EXPECT_TRUE(out.permitted);
  EXPECT_EQ(out.redirected_to, std::optional<std::string>("192.168.1.100"));
  EXPECT_TRUE(out.dns_callout);
  EXPECT_EQ(out.verdicts[3].callout_key, packet);
  EXPECT_TRUE(out.verdicts[3].context.empty());

  out = winsim::wfp::ClassifyConnection(ToRemote("203.0.113.9", 443));
  EXPECT_FALSE(out.permitted);
  EXPECT_FALSE(out.dns_callout);
  EXPECT_EQ(out.verdicts[2].filter_key, Key(32));

  // IPv6 crosses the V6 layers, where none of these filters sit.
  out = winsim::wfp::ClassifyConnection(ToRemote("2001:db8::1", 53));
  EXPECT_EQ(out.verdicts[2].layer, "ALE_AUTH_CONNECT_V6");
  EXPECT_TRUE(out.permitted);
  EXPECT_FALSE(out.redirected_to);
  EXPECT_FALSE(out.dns_callout);
  ASSERT_EQ(FwpmEngineClose0(h), 0u);
}

TEST_F(Connections, SeeTheFiltersOfEverySessionAndProcessWhileTheyLive) {
  const Probe probe = ToRemote("8.8.8.8");
  // Another process's dynamic filter decides until that process dies.
  const pid_t child = HoldingChild([] {
    HANDLE h = Open(true);
    AddFilter(h, BlockFilter(Key(40), nullptr, GUID{}));
  });
  EXPECT_EQ(Classify(FWPM_LAYER_ALE_AUTH_CONNECT_V4, probe).filter_key, Key(40));
  Kill(child);
  EXPECT_EQ(Classify(FWPM_LAYER_ALE_AUTH_CONNECT_V4, probe).action, Action::kPermit);

  // This process's dynamic filter goes with its session; a persistent one stays.
  HANDLE dyn = Open(true);
  ASSERT_EQ(AddFilter(dyn, BlockFilter(Key(41), nullptr, GUID{})), 0u);
  EXPECT_EQ(Classify(FWPM_LAYER_ALE_AUTH_CONNECT_V4, probe).filter_key, Key(41));
  ASSERT_EQ(FwpmEngineClose0(dyn), 0u);
  EXPECT_EQ(Classify(FWPM_LAYER_ALE_AUTH_CONNECT_V4, probe).action, Action::kPermit);
  HANDLE plain = Open();
  FWPM_FILTER0 f = BlockFilter(Key(42), nullptr, GUID{});
  f.flags = FWPM_FILTER_FLAG_PERSISTENT;
  ASSERT_EQ(AddFilter(plain, f), 0u);
  ASSERT_EQ(FwpmEngineClose0(plain), 0u);
  EXPECT_EQ(Classify(FWPM_LAYER_ALE_AUTH_CONNECT_V4, probe).filter_key, Key(42));
}

using WinsimWfpClassify = WfpTest;

TEST_F(WinsimWfpClassify, PrintsTheVerdictAndTheDecidingFilter) {
  ASSERT_NE(std::getenv("ORVANE_BIN_DIR"), nullptr);
  HANDLE h = Prepared();
  FWPM_FILTER0 f = BlockFilter(Key(50), &kProvider, kHigh);
  f.displayData = Display(L"Tamrel block DNS");
  f.flags = FWPM_FILTER_FLAG_CLEAR_ACTION_RIGHT;
  Cond port = Port(FWP_MATCH_EQUAL, 53);
  FWPM_FILTER_CONDITION0 dns_port{port.field, port.match, port.value};
  Cond proto = Protocol(17);
  FWPM_FILTER_CONDITION0 udp{proto.field, proto.match, proto.value};
  FWPM_FILTER_CONDITION0 both[] = {dns_port, udp};
  f.numFilterConditions = 2;
  f.filterCondition = both;
  ASSERT_EQ(AddFilter(h, f), 0u);

  struct Case {
    std::string args;
    int status;
    std::string expected;  // a line of the output
  };
  const Case cases[] = {
      {"wfp classify --layer ALE_AUTH_CONNECT_V4 --app 'C:\\a.exe' --remote 8.8.8.8 --port 53 "
       "--proto udp",
       0,
       "block at ALE_AUTH_CONNECT_V4  filter={5E570032-1111-4222-8300-000000000001} \"Tamrel "
       "block DNS\" hard\n"},
      {"wfp classify --layer FWPM_LAYER_ALE_AUTH_CONNECT_V4 --app 'C:\\a.exe' --remote 8.8.8.8 "
       "--port 53 --proto tcp",
       0, "permit at ALE_AUTH_CONNECT_V4  no filter matched\n"},
      {"wfp classify --app 'C:\\a.exe' --remote 8.8.8.8 --port 53 --proto 17", 0,
       "connection blocked\n"},
      {"wfp classify --app 'C:\\a.exe' --remote ::1 --loopback", 0, "connection permitted\n"},
      {"wfp classify --layer NO_SUCH_LAYER --app 'C:\\a.exe' --remote 8.8.8.8", 2 << 8, ""},
      {"wfp classify --app 'C:\\a.exe' --remote 8.8.8.8 --port 70000", 2 << 8, ""},
      {"wfp classify --app 'C:\\a.exe'", 2 << 8, ""},
      {"wfp classify --layer ALE_AUTH_CONNECT_V6 --app 'C:\\a.exe' --remote 8.8.8.8", 2 << 8, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    int status = 0;
    const std::string text = Winsim(c.args + " 2>/dev/null", &status);
    EXPECT_EQ(status, c.status);
    if (!c.expected.empty()) {
      EXPECT_NE(text.find(c.expected), std::string::npos) << text;
    }
  }
  ASSERT_EQ(FwpmEngineClose0(h), 0u);
}

using Injection = WfpTest;

TEST_F(Injection, EveryAddAndTheCommitCanBeFailedOnce) {
  struct Case {
    const char* function;
    std::function<DWORD(HANDLE, std::uint32_t)> call;  // n: a fresh key number
  };
  const Case cases[] = {
      {"FwpmProviderAdd0", [](HANDLE h, std::uint32_t n) { return AddProvider(h, Key(n), false); }},
      {"FwpmSubLayerAdd0",
       [](HANDLE h, std::uint32_t n) { return AddSublayer(h, Key(n), &kProvider, false); }},
      {"FwpmCalloutAdd0",
       [](HANDLE h, std::uint32_t n) {
         return AddCallout(h, Key(n), &kProvider, FWPM_LAYER_ALE_AUTH_CONNECT_V4, false);
       }},
      {"FwpmProviderContextAdd1",
       [](HANDLE h, std::uint32_t n) { return AddContext(h, Key(n), &kProvider, 1); }},
      {"FwpmFilterAdd0",
       [](HANDLE h, std::uint32_t n) {
         return AddFilter(h, BlockFilter(Key(n), &kProvider, kHigh));
       }},
      {"FwpmTransactionCommit0",
       [](HANDLE h, std::uint32_t) {
         if (DWORD r = FwpmTransactionBegin0(h, 0); r != 0) return r;
         const DWORD r = FwpmTransactionCommit0(h);
         if (r != 0) FwpmTransactionAbort0(h);
         return r;
       }},
  };
  HANDLE h = Prepared();
  std::uint32_t n = 200;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.function);
    winsim::wfp::InjectResult(c.function, Code(FWP_E_NO_TXN_IN_PROGRESS));
    EXPECT_EQ(c.call(h, n++), Code(FWP_E_NO_TXN_IN_PROGRESS));
    EXPECT_EQ(c.call(h, n++), 0u);
  }
  ASSERT_EQ(FwpmEngineClose0(h), 0u);
}

TEST_F(Injection, AResultCanWaitForTheNthCall) {
  HANDLE h = Prepared();
  winsim::wfp::InjectResultAfter("FwpmFilterAdd0", Code(FWP_E_NO_TXN_IN_PROGRESS), 2);
  EXPECT_EQ(AddFilter(h, BlockFilter(Key(60), &kProvider, kHigh)), 0u);
  EXPECT_EQ(AddFilter(h, BlockFilter(Key(61), &kProvider, kHigh)), 0u);
  EXPECT_TRUE(winsim::wfp::InjectionArmed("FwpmFilterAdd0"));
  EXPECT_EQ(AddFilter(h, BlockFilter(Key(62), &kProvider, kHigh)), Code(FWP_E_NO_TXN_IN_PROGRESS));
  EXPECT_FALSE(winsim::wfp::InjectionArmed("FwpmFilterAdd0"));
  EXPECT_EQ(AddFilter(h, BlockFilter(Key(62), &kProvider, kHigh)), 0u);
  ASSERT_EQ(FwpmEngineClose0(h), 0u);
}
