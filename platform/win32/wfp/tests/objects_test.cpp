// The engine's checks on add and delete, deep copies handed out, weights, enumeration paging
// and injected results.
#include <cstring>
#include <functional>
#include <vector>

#include "wfp_test_support.h"

using namespace wfp_test;

namespace {

// A machine with a persistent provider (Key 1), its sublayer (Key 2), a callout at
// ALE_AUTH_CONNECT_V4 (Key 3) and a general provider context (Key 4).
class ObjectsTest : public WfpTest {
 protected:
  void SetUp() override {
    h_ = Open();
    ASSERT_EQ(AddProvider(h_, provider_, true), 0u);
    ASSERT_EQ(AddSublayer(h_, sublayer_, &provider_, true), 0u);
    ASSERT_EQ(AddCallout(h_, callout_, &provider_, FWPM_LAYER_ALE_AUTH_CONNECT_V4, true), 0u);
    ASSERT_EQ(AddContext(h_, context_, &provider_, 0x0302010A), 0u);
  }
  void TearDown() override {
    FwpmEngineClose0(h_);
    WfpTest::TearDown();
  }
  FWPM_FILTER0 Filter(std::uint32_t n) { return BlockFilter(Key(n), &provider_, sublayer_); }

  HANDLE h_ = nullptr;
  const GUID provider_ = Key(1), sublayer_ = Key(2), callout_ = Key(3), context_ = Key(4);
};

}  // namespace

TEST_F(ObjectsTest, AddChecks) {
  const GUID missing = Key(99);
  FWP_V4_ADDR_AND_MASK bad_mask{0x0A000000, 0xFF00FF00};
  struct Case {
    const char* what;
    std::function<void(FWPM_FILTER0&)> change;
    HRESULT expected;
  } cases[] = {
      {"no display name", [](FWPM_FILTER0& f) { f.displayData.name = nullptr; },
       FWP_E_NULL_DISPLAY_NAME},
      {"duplicate key", [](FWPM_FILTER0& f) { f.filterKey = Key(50); }, FWP_E_ALREADY_EXISTS},
      {"unknown layer", [](FWPM_FILTER0& f) { f.layerKey = Key(98); }, FWP_E_LAYER_NOT_FOUND},
      {"missing sublayer", [&](FWPM_FILTER0& f) { f.subLayerKey = missing; },
       FWP_E_SUBLAYER_NOT_FOUND},
      {"missing provider", [&](FWPM_FILTER0& f) { f.providerKey = const_cast<GUID*>(&missing); },
       FWP_E_PROVIDER_NOT_FOUND},
      {"missing callout",
       [&](FWPM_FILTER0& f) {
         f.action.type = FWP_ACTION_CALLOUT_TERMINATING;
         f.action.calloutKey = missing;
       },
       FWP_E_CALLOUT_NOT_FOUND},
      {"callout of another layer",
       [&](FWPM_FILTER0& f) {
         f.layerKey = FWPM_LAYER_ALE_AUTH_CONNECT_V6;
         f.action.type = FWP_ACTION_CALLOUT_TERMINATING;
         f.action.calloutKey = callout_;
       },
       FWP_E_INCOMPATIBLE_LAYER},
      {"missing provider context",
       [&](FWPM_FILTER0& f) {
         f.flags |= FWPM_FILTER_FLAG_HAS_PROVIDER_CONTEXT;
         f.providerContextKey = missing;
       },
       FWP_E_PROVIDER_CONTEXT_NOT_FOUND},
      {"weight above 15",
       [](FWPM_FILTER0& f) {
         f.weight.type = FWP_UINT8;
         f.weight.uint8 = 16;
       },
       FWP_E_INVALID_WEIGHT},
      {"bad action", [](FWPM_FILTER0& f) { f.action.type = FWP_ACTION_CONTINUE; },
       FWP_E_INVALID_ACTION_TYPE},
      {"conditions missing", [](FWPM_FILTER0& f) { f.numFilterConditions = 1; },
       FWP_E_NULL_POINTER},
  };
  ASSERT_EQ(AddFilter(h_, Filter(50)), 0u);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FWPM_FILTER0 f = Filter(60);
    c.change(f);
    EXPECT_EQ(AddFilter(h_, f), Code(c.expected));
    EXPECT_FALSE(FilterExists(h_, Key(60)));
  }
  FWPM_FILTER_CONDITION0 cond{};
  cond.fieldKey = FWPM_CONDITION_IP_REMOTE_ADDRESS;
  cond.conditionValue.type = FWP_V4_ADDR_MASK;
  cond.conditionValue.v4AddrMask = &bad_mask;
  FWPM_FILTER0 f = Filter(61);
  f.numFilterConditions = 1;
  f.filterCondition = &cond;
  EXPECT_EQ(AddFilter(h_, f), Code(FWP_E_INVALID_NET_MASK));
  cond.matchType = FWP_MATCH_FLAGS_ALL_SET;
  bad_mask.mask = 0xFFFF0000;
  EXPECT_EQ(AddFilter(h_, f), Code(FWP_E_MATCH_TYPE_MISMATCH));

  // The other kinds check their references too.
  EXPECT_EQ(AddSublayer(h_, Key(70), &missing, true), Code(FWP_E_PROVIDER_NOT_FOUND));
  EXPECT_EQ(AddCallout(h_, Key(71), &provider_, Key(98), true), Code(FWP_E_LAYER_NOT_FOUND));
  EXPECT_EQ(AddCallout(h_, callout_, &provider_, FWPM_LAYER_ALE_AUTH_CONNECT_V4, true),
            Code(FWP_E_ALREADY_EXISTS));
  EXPECT_EQ(AddContext(h_, Key(72), &missing, 1), Code(FWP_E_PROVIDER_NOT_FOUND));
  FWPM_PROVIDER0 nameless{};
  nameless.providerKey = Key(73);
  EXPECT_EQ(FwpmProviderAdd0(h_, &nameless, nullptr), Code(FWP_E_NULL_DISPLAY_NAME));
}

TEST_F(ObjectsTest, ConditionsMustExistAtTheLayerAndTakeTheirType) {
  UINT64 luid = 0x0006000001000000ull;
  UINT8 v6[16] = {0xfe, 0x80};
  FWP_V4_ADDR_AND_MASK v4net{0x0A000000, 0xFF000000};
  FWP_BYTE_BLOB app{4, reinterpret_cast<UINT8*>(const_cast<char*>("a\0\0\0"))};
  FWP_VALUE0 low{}, high{};
  low.type = high.type = FWP_UINT16;
  low.uint16 = 1000;
  high.uint16 = 2000;
  FWP_RANGE0 ports{low, high};
  auto value = [&](FWP_DATA_TYPE type) {
    FWP_CONDITION_VALUE0 v{};
    v.type = type;
    switch (type) {
      case FWP_UINT8:
        v.uint8 = 6;
        break;
      case FWP_UINT16:
        v.uint16 = 53;
        break;
      case FWP_UINT32:
        v.uint32 = 0x7F000001;
        break;
      case FWP_UINT64:
        v.uint64 = &luid;
        break;
      case FWP_BYTE_ARRAY16_TYPE:
        v.byteArray16 = reinterpret_cast<FWP_BYTE_ARRAY16*>(v6);
        break;
      case FWP_BYTE_BLOB_TYPE:
        v.byteBlob = &app;
        break;
      case FWP_V4_ADDR_MASK:
        v.v4AddrMask = &v4net;
        break;
      case FWP_RANGE_TYPE:
        v.rangeValue = &ports;
        break;
      default:
        break;
    }
    return v;
  };
  struct Case {
    const char* what;
    GUID layer;
    GUID field;
    FWP_DATA_TYPE type;
    HRESULT expected;
  } cases[] = {
      // What the product adds.
      {"app id at auth connect", FWPM_LAYER_ALE_AUTH_CONNECT_V4, FWPM_CONDITION_ALE_APP_ID,
       FWP_BYTE_BLOB_TYPE, S_OK},
      {"app id at bind redirect", FWPM_LAYER_ALE_BIND_REDIRECT_V4, FWPM_CONDITION_ALE_APP_ID,
       FWP_BYTE_BLOB_TYPE, S_OK},
      {"app id at connect redirect", FWPM_LAYER_ALE_CONNECT_REDIRECT_V4, FWPM_CONDITION_ALE_APP_ID,
       FWP_BYTE_BLOB_TYPE, S_OK},
      {"network at auth connect", FWPM_LAYER_ALE_AUTH_CONNECT_V4, FWPM_CONDITION_IP_REMOTE_ADDRESS,
       FWP_V4_ADDR_MASK, S_OK},
      {"address at flow established", FWPM_LAYER_ALE_FLOW_ESTABLISHED_V4,
       FWPM_CONDITION_IP_REMOTE_ADDRESS, FWP_UINT32, S_OK},
      {"port at auth connect v6", FWPM_LAYER_ALE_AUTH_CONNECT_V6, FWPM_CONDITION_IP_REMOTE_PORT,
       FWP_UINT16, S_OK},
      {"port range", FWPM_LAYER_ALE_AUTH_CONNECT_V4, FWPM_CONDITION_IP_REMOTE_PORT, FWP_RANGE_TYPE,
       S_OK},
      {"protocol", FWPM_LAYER_ALE_AUTH_CONNECT_V4, FWPM_CONDITION_IP_PROTOCOL, FWP_UINT8, S_OK},
      {"local interface v6", FWPM_LAYER_ALE_AUTH_CONNECT_V6, FWPM_CONDITION_IP_LOCAL_INTERFACE,
       FWP_UINT64, S_OK},
      {"flags", FWPM_LAYER_ALE_AUTH_CONNECT_V6, FWPM_CONDITION_FLAGS, FWP_UINT32, S_OK},
      {"interface index at outbound packet", FWPM_LAYER_OUTBOUND_IPPACKET_V4,
       FWPM_CONDITION_INTERFACE_INDEX, FWP_UINT32, S_OK},
      {"v6 address", FWPM_LAYER_ALE_AUTH_CONNECT_V6, FWPM_CONDITION_IP_REMOTE_ADDRESS,
       FWP_BYTE_ARRAY16_TYPE, S_OK},
      // Fields the layer does not offer.
      {"app id at outbound packet", FWPM_LAYER_OUTBOUND_IPPACKET_V4, FWPM_CONDITION_ALE_APP_ID,
       FWP_BYTE_BLOB_TYPE, FWP_E_CONDITION_NOT_FOUND},
      {"port at outbound packet", FWPM_LAYER_OUTBOUND_IPPACKET_V4, FWPM_CONDITION_IP_REMOTE_PORT,
       FWP_UINT16, FWP_E_CONDITION_NOT_FOUND},
      {"remote address at bind redirect", FWPM_LAYER_ALE_BIND_REDIRECT_V4,
       FWPM_CONDITION_IP_REMOTE_ADDRESS, FWP_UINT32, FWP_E_CONDITION_NOT_FOUND},
      {"interface index at connect redirect", FWPM_LAYER_ALE_CONNECT_REDIRECT_V4,
       FWPM_CONDITION_INTERFACE_INDEX, FWP_UINT32, FWP_E_CONDITION_NOT_FOUND},
      {"unknown field", FWPM_LAYER_ALE_AUTH_CONNECT_V4, Key(97), FWP_UINT32,
       FWP_E_CONDITION_NOT_FOUND},
      // Values of the wrong type.
      {"port as uint32", FWPM_LAYER_ALE_AUTH_CONNECT_V4, FWPM_CONDITION_IP_REMOTE_PORT, FWP_UINT32,
       FWP_E_TYPE_MISMATCH},
      {"v4 address at a v6 layer", FWPM_LAYER_ALE_AUTH_CONNECT_V6, FWPM_CONDITION_IP_REMOTE_ADDRESS,
       FWP_UINT32, FWP_E_TYPE_MISMATCH},
      {"v4 network at a v6 layer", FWPM_LAYER_ALE_AUTH_CONNECT_V6, FWPM_CONDITION_IP_REMOTE_ADDRESS,
       FWP_V4_ADDR_MASK, FWP_E_TYPE_MISMATCH},
      {"luid as index", FWPM_LAYER_ALE_AUTH_CONNECT_V4, FWPM_CONDITION_IP_LOCAL_INTERFACE,
       FWP_UINT32, FWP_E_TYPE_MISMATCH},
      {"app id as a number", FWPM_LAYER_ALE_AUTH_CONNECT_V4, FWPM_CONDITION_ALE_APP_ID, FWP_UINT32,
       FWP_E_TYPE_MISMATCH},
      {"protocol range of ports", FWPM_LAYER_ALE_AUTH_CONNECT_V4, FWPM_CONDITION_IP_PROTOCOL,
       FWP_RANGE_TYPE, FWP_E_TYPE_MISMATCH},
  };
  std::uint32_t n = 100;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FWPM_FILTER_CONDITION0 cond{};
    cond.fieldKey = c.field;
    cond.matchType = c.type == FWP_RANGE_TYPE ? FWP_MATCH_RANGE : FWP_MATCH_EQUAL;
    cond.conditionValue = value(c.type);
    FWPM_FILTER0 f = Filter(++n);
    f.layerKey = c.layer;
    f.numFilterConditions = 1;
    f.filterCondition = &cond;
    EXPECT_EQ(AddFilter(h_, f), Code(c.expected));
    EXPECT_EQ(FilterExists(h_, Key(n)), c.expected == S_OK);
  }
}

TEST_F(ObjectsTest, DeletesAnswerNotFoundAndInUse) {
  FWPM_FILTER0 f = Filter(10);
  f.action.type = FWP_ACTION_CALLOUT_TERMINATING;
  f.action.calloutKey = callout_;
  f.flags = FWPM_FILTER_FLAG_HAS_PROVIDER_CONTEXT;
  f.providerContextKey = context_;
  ASSERT_EQ(AddFilter(h_, f), 0u);
  EXPECT_EQ(FwpmProviderDeleteByKey0(h_, &provider_), Code(FWP_E_IN_USE));
  EXPECT_EQ(FwpmSubLayerDeleteByKey0(h_, &sublayer_), Code(FWP_E_IN_USE));
  EXPECT_EQ(FwpmCalloutDeleteByKey0(h_, &callout_), Code(FWP_E_IN_USE));
  EXPECT_EQ(FwpmProviderContextDeleteByKey0(h_, &context_), Code(FWP_E_IN_USE));

  const GUID filter = Key(10);
  EXPECT_EQ(FwpmFilterDeleteByKey0(h_, &filter), 0u);
  EXPECT_EQ(FwpmCalloutDeleteByKey0(h_, &callout_), 0u);
  EXPECT_EQ(FwpmProviderContextDeleteByKey0(h_, &context_), 0u);
  EXPECT_EQ(FwpmSubLayerDeleteByKey0(h_, &sublayer_), 0u);
  EXPECT_EQ(FwpmProviderDeleteByKey0(h_, &provider_), 0u);

  EXPECT_EQ(FwpmFilterDeleteByKey0(h_, &filter), Code(FWP_E_FILTER_NOT_FOUND));
  EXPECT_EQ(FwpmCalloutDeleteByKey0(h_, &callout_), Code(FWP_E_CALLOUT_NOT_FOUND));
  EXPECT_EQ(FwpmProviderContextDeleteByKey0(h_, &context_), Code(FWP_E_PROVIDER_CONTEXT_NOT_FOUND));
  EXPECT_EQ(FwpmSubLayerDeleteByKey0(h_, &sublayer_), Code(FWP_E_SUBLAYER_NOT_FOUND));
  EXPECT_EQ(FwpmProviderDeleteByKey0(h_, &provider_), Code(FWP_E_PROVIDER_NOT_FOUND));
  EXPECT_TRUE(winsim::wfp::DumpMachineObjects()["providers"].empty());
}

TEST_F(ObjectsTest, GetByKeyHandsOutADeepCopyInOneBlock) {
  std::vector<UINT8> app = {'a', 0, 'b', 0, 0, 0};
  FWP_BYTE_BLOB app_blob{static_cast<UINT32>(app.size()), app.data()};
  FWP_V4_ADDR_AND_MASK net{0xC0A80000, 0xFFFF0000};
  std::vector<FWPM_FILTER_CONDITION0> conds(3);
  conds[0].fieldKey = FWPM_CONDITION_ALE_APP_ID;
  conds[0].conditionValue.type = FWP_BYTE_BLOB_TYPE;
  conds[0].conditionValue.byteBlob = &app_blob;
  conds[1].fieldKey = FWPM_CONDITION_IP_REMOTE_ADDRESS;
  conds[1].conditionValue.type = FWP_V4_ADDR_MASK;
  conds[1].conditionValue.v4AddrMask = &net;
  conds[2].fieldKey = FWPM_CONDITION_IP_REMOTE_PORT;
  conds[2].matchType = FWP_MATCH_NOT_EQUAL;
  conds[2].conditionValue.type = FWP_UINT16;
  conds[2].conditionValue.uint16 = 53;
  std::wstring name = L"deep copy";
  FWPM_FILTER0 f = Filter(10);
  f.displayData.name = name.data();
  f.flags = FWPM_FILTER_FLAG_CLEAR_ACTION_RIGHT | FWPM_FILTER_FLAG_HAS_PROVIDER_CONTEXT;
  f.providerContextKey = context_;
  f.numFilterConditions = 3;
  f.filterCondition = conds.data();
  f.weight.type = FWP_UINT8;
  f.weight.uint8 = 15;
  UINT64 id = 0;
  ASSERT_EQ(AddFilter(h_, f, &id), 0u);
  EXPECT_NE(id, 0u);
  // The engine keeps its own copy of everything the filter pointed at.
  name.assign(L"XXXXXXXXX");
  app.assign(app.size(), 0xEE);
  net.addr = 0;

  const GUID key = Key(10);
  FWPM_FILTER0* got = nullptr;
  ASSERT_EQ(FwpmFilterGetByKey0(h_, &key, &got), 0u);
  EXPECT_EQ(winsim::wfp::OutstandingAllocations(), 1u);
  EXPECT_STREQ(got->displayData.name, L"deep copy");
  EXPECT_EQ(got->displayData.description, nullptr);
  EXPECT_EQ(got->flags, f.flags);
  ASSERT_NE(got->providerKey, nullptr);
  EXPECT_EQ(*got->providerKey, provider_);
  EXPECT_EQ(got->subLayerKey, sublayer_);
  EXPECT_EQ(got->layerKey, FWPM_LAYER_ALE_AUTH_CONNECT_V4);
  EXPECT_EQ(got->action.type, static_cast<FWP_ACTION_TYPE>(FWP_ACTION_BLOCK));
  EXPECT_EQ(got->providerContextKey, context_);
  EXPECT_EQ(got->filterId, id);
  EXPECT_EQ(got->weight.type, FWP_UINT8);
  EXPECT_EQ(got->weight.uint8, 15);
  ASSERT_EQ(got->effectiveWeight.type, FWP_UINT64);
  EXPECT_EQ(*got->effectiveWeight.uint64 >> 60, 15u);
  ASSERT_EQ(got->numFilterConditions, 3u);
  const FWP_BYTE_BLOB* blob = got->filterCondition[0].conditionValue.byteBlob;
  ASSERT_EQ(blob->size, 6u);
  EXPECT_EQ(std::memcmp(blob->data, "a\0b\0\0\0", 6), 0);
  EXPECT_EQ(got->filterCondition[1].conditionValue.v4AddrMask->addr, 0xC0A80000u);
  EXPECT_EQ(got->filterCondition[1].conditionValue.v4AddrMask->mask, 0xFFFF0000u);
  EXPECT_EQ(got->filterCondition[2].matchType, FWP_MATCH_NOT_EQUAL);
  EXPECT_EQ(got->filterCondition[2].conditionValue.uint16, 53);
  FwpmFreeMemory0(reinterpret_cast<void**>(&got));
  EXPECT_EQ(got, nullptr);

  FWPM_PROVIDER_CONTEXT1* ctx = nullptr;
  ASSERT_EQ(FwpmProviderContextGetByKey1(h_, &context_, &ctx), 0u);
  EXPECT_EQ(ctx->type, FWPM_GENERAL_CONTEXT);
  ASSERT_EQ(ctx->dataBuffer->size, 4u);
  EXPECT_EQ(std::memcmp(ctx->dataBuffer->data, "\x0A\x01\x02\x03", 4), 0);
  EXPECT_NE(ctx->providerContextId, 0u);
  FwpmFreeMemory0(reinterpret_cast<void**>(&ctx));

  FWPM_CALLOUT0* callout = nullptr;
  ASSERT_EQ(FwpmCalloutGetByKey0(h_, &callout_, &callout), 0u);
  EXPECT_EQ(callout->flags, static_cast<UINT32>(FWPM_CALLOUT_FLAG_USES_PROVIDER_CONTEXT |
                                                FWPM_CALLOUT_FLAG_PERSISTENT));
  EXPECT_EQ(callout->applicableLayer, FWPM_LAYER_ALE_AUTH_CONNECT_V4);
  FwpmFreeMemory0(reinterpret_cast<void**>(&callout));

  FWPM_SUBLAYER0* sub = nullptr;
  ASSERT_EQ(FwpmSubLayerGetByKey0(h_, &sublayer_, &sub), 0u);
  EXPECT_EQ(sub->weight, 100);
  FwpmFreeMemory0(reinterpret_cast<void**>(&sub));
  EXPECT_EQ(FwpmSubLayerGetByKey0(h_, &key, &sub), Code(FWP_E_SUBLAYER_NOT_FOUND));
}

TEST_F(ObjectsTest, WeightsAndKeys) {
  UINT64 exact = 0x123456789ULL;
  FWPM_FILTER0 empty = Filter(10), ranged = Filter(11), fixed = Filter(12);
  ranged.weight.type = FWP_UINT8;
  ranged.weight.uint8 = 3;
  fixed.weight.type = FWP_UINT64;
  fixed.weight.uint64 = &exact;
  FWPM_FILTER0 generated = Filter(0);
  generated.filterKey = GUID{};
  for (const FWPM_FILTER0* f : {&empty, &ranged, &fixed, &generated}) {
    ASSERT_EQ(AddFilter(h_, *f), 0u);
  }
  auto effective = [&](std::uint32_t n) {
    const GUID key = Key(n);
    FWPM_FILTER0* got = nullptr;
    EXPECT_EQ(FwpmFilterGetByKey0(h_, &key, &got), 0u);
    const UINT64 w = got != nullptr ? *got->effectiveWeight.uint64 : 0;
    FwpmFreeMemory0(reinterpret_cast<void**>(&got));
    return w;
  };
  EXPECT_EQ(effective(11), 3ull << 60);
  EXPECT_EQ(effective(12), exact);
  EXPECT_EQ(effective(10), 0u);
  // A zero key asks the engine for one.
  EXPECT_EQ(winsim::wfp::DumpMachineObjects()["filters"].size(), 4u);
}

TEST_F(ObjectsTest, EffectiveWeightIsTheWeightRangeWhateverTheConditions) {
  UINT32 ports[3] = {53, 80, 443};
  FWPM_FILTER_CONDITION0 conds[3]{};
  for (int i = 0; i < 3; ++i) {
    conds[i].fieldKey = FWPM_CONDITION_IP_REMOTE_PORT;
    conds[i].conditionValue.type = FWP_UINT16;
    conds[i].conditionValue.uint16 = static_cast<UINT16>(ports[i]);
  }
  struct Case {
    std::uint32_t key;
    UINT32 type;  // FWP_EMPTY or FWP_UINT8
    UINT8 range;
    UINT32 conditions;
    UINT64 effective;
  } cases[] = {
      {10, FWP_EMPTY, 0, 3, 0},
      {11, FWP_EMPTY, 0, 0, 0},
      {12, FWP_UINT8, 1, 0, 1ull << 60},
      {13, FWP_UINT8, 1, 3, 1ull << 60},
      {14, FWP_UINT8, 15, 2, 15ull << 60},
      {15, FWP_UINT8, 0, 3, 0},
  };
  for (const Case& c : cases) {
    FWPM_FILTER0 f = Filter(c.key);
    f.weight.type = static_cast<FWP_DATA_TYPE>(c.type);
    f.weight.uint8 = c.range;
    f.numFilterConditions = c.conditions;
    f.filterCondition = c.conditions != 0 ? conds : nullptr;
    ASSERT_EQ(AddFilter(h_, f), 0u) << c.key;
  }
  // The engine's answer on get and on a sorted enumeration.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    const GUID key = Key(c.key);
    FWPM_FILTER0* got = nullptr;
    ASSERT_EQ(FwpmFilterGetByKey0(h_, &key, &got), 0u);
    ASSERT_EQ(got->effectiveWeight.type, FWP_UINT64);
    EXPECT_EQ(*got->effectiveWeight.uint64, c.effective);
    FwpmFreeMemory0(reinterpret_cast<void**>(&got));
  }
  FWPM_FILTER_ENUM_TEMPLATE0 t{};
  t.layerKey = FWPM_LAYER_ALE_AUTH_CONNECT_V4;
  t.actionMask = 0xFFFFFFFF;
  t.flags = FWP_FILTER_ENUM_FLAG_SORTED;
  HANDLE e = nullptr;
  ASSERT_EQ(FwpmFilterCreateEnumHandle0(h_, &t, &e), 0u);
  FWPM_FILTER0** entries = nullptr;
  UINT32 got = 0;
  ASSERT_EQ(FwpmFilterEnum0(h_, e, 10, &entries, &got), 0u);
  std::vector<GUID> order;
  for (UINT32 i = 0; i < got; ++i) {
    order.push_back(entries[i]->filterKey);
    EXPECT_EQ(entries[i]->effectiveWeight.type, FWP_UINT64);
  }
  // Heavier range first; within a range, the order of adding.
  EXPECT_EQ(order, (std::vector<GUID>{Key(14), Key(12), Key(13), Key(10), Key(11), Key(15)}));
  FwpmFreeMemory0(reinterpret_cast<void**>(&entries));
  FwpmFilterDestroyEnumHandle0(h_, e);
}

TEST_F(ObjectsTest, FilterEnumerationPagesThroughASnapshot) {
  for (std::uint32_t n = 10; n < 15; ++n) ASSERT_EQ(AddFilter(h_, Filter(n)), 0u);
  FWPM_FILTER0 v6 = Filter(15);
  v6.layerKey = FWPM_LAYER_ALE_AUTH_CONNECT_V6;
  ASSERT_EQ(AddFilter(h_, v6), 0u);

  HANDLE e = nullptr;
  ASSERT_EQ(FwpmFilterCreateEnumHandle0(h_, nullptr, &e), 0u);
  std::vector<UINT32> pages;
  std::vector<GUID> seen;
  for (;;) {
    FWPM_FILTER0** entries = nullptr;
    UINT32 got = 99;
    ASSERT_EQ(FwpmFilterEnum0(h_, e, 4, &entries, &got), 0u);
    pages.push_back(got);
    if (got == 0) {
      EXPECT_EQ(entries, nullptr);
      break;
    }
    for (UINT32 i = 0; i < got; ++i) {
      seen.push_back(entries[i]->filterKey);
      // Deleting while enumerating does not disturb the walk.
      EXPECT_EQ(FwpmFilterDeleteByKey0(h_, &entries[i]->filterKey), 0u);
    }
    FwpmFreeMemory0(reinterpret_cast<void**>(&entries));
  }
  EXPECT_EQ(pages, (std::vector<UINT32>{4, 2, 0}));
  EXPECT_EQ(seen.size(), 6u);
  EXPECT_EQ(FwpmFilterDestroyEnumHandle0(h_, e), 0u);
  EXPECT_EQ(FwpmFilterDestroyEnumHandle0(h_, e), Code(FWP_E_INVALID_ENUMERATOR));

  // A template narrows to one layer and provider.
  ASSERT_EQ(AddFilter(h_, Filter(20)), 0u);
  ASSERT_EQ(AddFilter(h_, v6), 0u);
  FWPM_FILTER_ENUM_TEMPLATE0 t{};
  t.layerKey = FWPM_LAYER_ALE_AUTH_CONNECT_V6;
  t.providerKey = const_cast<GUID*>(&provider_);
  t.actionMask = 0xFFFFFFFF;
  ASSERT_EQ(FwpmFilterCreateEnumHandle0(h_, &t, &e), 0u);
  FWPM_FILTER0** entries = nullptr;
  UINT32 got = 0;
  ASSERT_EQ(FwpmFilterEnum0(h_, e, 10, &entries, &got), 0u);
  ASSERT_EQ(got, 1u);
  EXPECT_EQ(entries[0]->filterKey, Key(15));
  FwpmFreeMemory0(reinterpret_cast<void**>(&entries));
  FwpmFilterDestroyEnumHandle0(h_, e);
}

TEST_F(ObjectsTest, CalloutEnumerationByProvider) {
  HANDLE dyn = Open(true);
  ASSERT_EQ(AddProvider(dyn, Key(30), false), 0u);
  const GUID other = Key(30);
  ASSERT_EQ(AddCallout(dyn, Key(31), &other, FWPM_LAYER_ALE_CONNECT_REDIRECT_V4, false), 0u);
  ASSERT_EQ(AddCallout(dyn, Key(32), &other, FWPM_LAYER_ALE_BIND_REDIRECT_V4, false), 0u);
  FWPM_CALLOUT_ENUM_TEMPLATE0 t{};
  t.providerKey = const_cast<GUID*>(&other);
  HANDLE e = nullptr;
  ASSERT_EQ(FwpmCalloutCreateEnumHandle0(h_, &t, &e), 0u);
  std::vector<GUID> seen;
  FWPM_CALLOUT0** entries = nullptr;
  UINT32 got = 0;
  while (FwpmCalloutEnum0(h_, e, 1, &entries, &got) == 0 && got != 0) {
    seen.push_back(entries[0]->calloutKey);
    FwpmFreeMemory0(reinterpret_cast<void**>(&entries));
  }
  EXPECT_EQ(seen, (std::vector<GUID>{Key(31), Key(32)}));
  EXPECT_EQ(FwpmFilterEnum0(h_, e, 1, reinterpret_cast<FWPM_FILTER0***>(&entries), &got),
            Code(FWP_E_INVALID_ENUMERATOR));
  EXPECT_EQ(FwpmCalloutDestroyEnumHandle0(h_, e), 0u);
  FwpmEngineClose0(dyn);
}

TEST_F(ObjectsTest, InjectedResultsApplyToTheNextCalls) {
  winsim::wfp::InjectResult("FwpmFilterAdd0", Code(FWP_E_IN_USE), 2);
  EXPECT_EQ(AddFilter(h_, Filter(10)), Code(FWP_E_IN_USE));
  EXPECT_EQ(AddFilter(h_, Filter(10)), Code(FWP_E_IN_USE));
  EXPECT_FALSE(FilterExists(h_, Key(10)));
  EXPECT_EQ(AddFilter(h_, Filter(10)), 0u);
}
