// The filter builders: actions, weights, the order of the checks, the conditions each builds,
// the adapter lookup and the trace lines.
#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "sievra_test_support.h"
#include "winsim/debug_output.h"
#include "win/iphlp.h"
#include "winsim/network.h"
#include "winsim/testing/machine_files.h"
#include "winsim/wfp_hooks.h"

namespace sievra::testing {
namespace {

constexpr DWORD kInterfaceNotFound = 0x80040200u;
constexpr UINT32 kLayerConnectV4 = 2;
constexpr UINT32 kLayerOutboundPacketV4 = 7;
constexpr std::uint64_t kEthernetLuid = 0x0006000001000000ull;

class SievraBuilders : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    AddProviderAndSublayer();
  }

  static std::wstring ProgramPath() {
    const std::wstring path = L"C:\\Program Files\\tunnel.exe";
    winsim::testing::PlantFile(path, "MZ");
    return path;
  }

  void AddCallout(UINT32 layer) {
    const FWPM_DISPLAY_DATA0 display = Display(L"callout");
    GUID key = kCalloutKey;
    ASSERT_EQ(SievraCreateCallout(engine_, &display, &kProviderKey, layer, FALSE, &key), 0u);
  }

  DWORD LayerFilter(UINT32 action, UINT32 weight, GUID* key, const GUID* callout = nullptr,
                    const GUID* context = nullptr, UINT32 layer = kLayerConnectV4) {
    return SievraCreateLayerFilter(engine_, &kProviderKey, &kSublayerKey, &display_, layer, action,
                                   weight, callout, context, FALSE, key);
  }

  static void AddEthernet(UINT32 index, std::uint64_t luid) {
    winsim::network::Adapter adapter;
    adapter.index = index;
    adapter.luid = luid;
    adapter.friendly_name = L"Ethernet";
    adapter.ipv4 = {{"192.168.1.20", 24}};
    winsim::network::AddAdapter(adapter);
  }

  FWPM_DISPLAY_DATA0 display_ = Display(L"rule", L"built by a test");
};

// Calls f, expects an exception of type E with the message, and returns whether it came.
template <typename E, typename F>
void ExpectThrows(F f, const char* message) {
  try {
    f();
    ADD_FAILURE() << "no exception, expected " << message;
  } catch (const E& error) {
    EXPECT_STREQ(error.what(), message);
  } catch (const std::exception& error) {
    ADD_FAILURE() << "wrong exception: " << error.what() << ", expected " << message;
  }
}

// ---- actions and weights ---------------------------------------------------------------------

struct ActionCase {
  UINT32 number;
  FWP_ACTION_TYPE type;
  bool clearsActionRight;
};

TEST_F(SievraBuilders, ActionsSetTypeAndActionRightFlag) {
  AddCallout(kLayerConnectV4);
  const ActionCase cases[] = {{0, FWP_ACTION_BLOCK, false},
                              {1, FWP_ACTION_BLOCK, true},
                              {2, FWP_ACTION_PERMIT, false},
                              {3, FWP_ACTION_PERMIT, true},
                              {4, FWP_ACTION_CALLOUT_TERMINATING, false}};
  for (const ActionCase& c : cases) {
    SCOPED_TRACE(c.number);
    GUID key = kZeroKey;
    ASSERT_EQ(LayerFilter(c.number, 3, &key, &kCalloutKey), 0u);
    StoredFilter filter(engine_, key);
    ASSERT_EQ(filter.result(), 0u);
    EXPECT_EQ(filter->action.type, static_cast<UINT32>(c.type));
    EXPECT_EQ((filter->flags & FWPM_FILTER_FLAG_CLEAR_ACTION_RIGHT) != 0, c.clearsActionRight);
    EXPECT_EQ(filter->numFilterConditions, 0u);
    if (c.number == 4) {
      EXPECT_EQ(filter->action.calloutKey, kCalloutKey);
    }
  }
}

TEST_F(SievraBuilders, UnknownActionOrCalloutWithoutKeyIsInvalid) {
  for (const UINT32 action : {5u, 0xFFFFFFFFu, 4u}) {
    SCOPED_TRACE(action);
    GUID key = kZeroKey;
    ExpectThrows<std::invalid_argument>([&] { LayerFilter(action, 1, &key, nullptr); },
                                        "Invalid action");
    EXPECT_TRUE(IsZero(key));
  }
  EXPECT_TRUE(AllFilterKeys().empty());
}

TEST_F(SievraBuilders, WeightIsAByteUpToFifteen) {
  GUID key = kZeroKey;
  ASSERT_EQ(LayerFilter(0, 15, &key), 0u);
  StoredFilter filter(engine_, key);
  ASSERT_EQ(filter.result(), 0u);
  EXPECT_EQ(filter->weight.type, FWP_UINT8);
  EXPECT_EQ(filter->weight.uint8, 15);

  GUID rejected = kZeroKey;
  ExpectThrows<std::out_of_range>([&] { LayerFilter(0, 16, &rejected); }, "Weight is out of range");
  EXPECT_TRUE(IsZero(rejected));
}

TEST_F(SievraBuilders, ProviderContextOnlyForANonZeroKey) {
  const UINT8 data[4] = {127, 0, 0, 1};
  GUID context = kContextKey;
  ASSERT_EQ(
      SievraCreateProviderContext(engine_, &display_, &kProviderKey, 4, data, FALSE, &context), 0u);
  struct {
    const GUID* context;
    bool expected;
  } cases[] = {{nullptr, false}, {&kZeroKey, false}, {&kContextKey, true}};
  for (const auto& c : cases) {
    GUID key = kZeroKey;
    ASSERT_EQ(LayerFilter(2, 1, &key, nullptr, c.context), 0u);
    StoredFilter filter(engine_, key);
    ASSERT_EQ(filter.result(), 0u);
    EXPECT_EQ((filter->flags & FWPM_FILTER_FLAG_HAS_PROVIDER_CONTEXT) != 0, c.expected);
    if (c.expected) {
      EXPECT_EQ(filter->providerContextKey, kContextKey);
    }
  }
}

TEST_F(SievraBuilders, KeyRuleAppliesToFilters) {
  GUID key = kGivenKey;
  ASSERT_EQ(LayerFilter(0, 1, &key), 0u);
  EXPECT_EQ(key, kGivenKey);
  EXPECT_TRUE(FilterExists(kGivenKey));

  // No such sublayer: WFP refuses and the zero key stays zero.
  GUID refused = kZeroKey;
  EXPECT_EQ(SievraCreateLoopbackFilter(engine_, &kProviderKey, &kOtherSublayerKey, &display_, 2, 0,
                                       1, FALSE, &refused),
            static_cast<DWORD>(FWP_E_SUBLAYER_NOT_FOUND));
  EXPECT_TRUE(IsZero(refused));
}

TEST_F(SievraBuilders, PersistentFilterCarriesTheFlag) {
  HANDLE plain = nullptr;
  ASSERT_EQ(SievraCreateSession(&plain), 0u);
  const FWPM_DISPLAY_DATA0 display = Display(L"persistent");
  GUID provider = kOtherProviderKey, sublayer = kOtherSublayerKey, filter = kZeroKey;
  ASSERT_EQ(SievraCreateProvider(plain, &display, TRUE, &provider), 0u);
  ASSERT_EQ(SievraCreateSublayer(plain, &provider, &display, 1, TRUE, &sublayer), 0u);
  ASSERT_EQ(
      SievraCreateLoopbackFilter(plain, &provider, &sublayer, &display, 2, 3, 2, TRUE, &filter),
      0u);
  StoredFilter stored(plain, filter);
  ASSERT_EQ(stored.result(), 0u);
  EXPECT_NE(stored->flags & FWPM_FILTER_FLAG_PERSISTENT, 0u);
  EXPECT_NE(stored->flags & FWPM_FILTER_FLAG_CLEAR_ACTION_RIGHT, 0u);
  SievraDestroySession(plain);
}

// ---- order of the checks ---------------------------------------------------------------------

TEST_F(SievraBuilders, ChecksRunActionWeightLayerThenKey) {
  struct {
    UINT32 action, weight, layer;
    bool uuidFails;
    const char* message;
  } cases[] = {
      {5, 16, 8, true, "Invalid action"},
      {0, 16, 8, true, "Weight is out of range"},
      {0, 1, 8, true, "Invalid layer"},
      {0, 1, 2, true, "Failed to create GUID"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    if (c.uuidFails) winsim::wfp::InjectResult("UuidCreate", RPC_S_UUID_NO_ADDRESS, 1);
    GUID key = kZeroKey;
    try {
      LayerFilter(c.action, c.weight, &key, nullptr, nullptr, c.layer);
      ADD_FAILURE() << "no exception";
    } catch (const std::exception& error) {
      EXPECT_STREQ(error.what(), c.message);
    }
    EXPECT_TRUE(IsZero(key));
    winsim::wfp::ClearInjectedResults();
  }
  EXPECT_TRUE(AllFilterKeys().empty());
}

TEST_F(SievraBuilders, BuilderStepsComeBeforeTheSharedChecks) {
  const std::wstring absent = L"C:\\absent.exe";
  const Ipv4Network badMask{"10.0.0.0", "255.0.0"};
  GUID key = kZeroKey;
  ExpectThrows<std::invalid_argument>(
      [&] {
        SievraCreateRemoteIPv4Filter(engine_, &kProviderKey, &kSublayerKey, &display_, 8, 5, 16,
                                     nullptr, nullptr, "10.0.0", FALSE, &key);
      },
      "Invalid format");
  ExpectThrows<std::invalid_argument>(
      [&] {
        SievraCreateRemoteNetworkIPv4Filter(engine_, &kProviderKey, &kSublayerKey, &display_, 8, 5,
                                            16, nullptr, nullptr, &badMask, FALSE, &key);
      },
      "Invalid format");
  // The application id is resolved before a key is made.
  winsim::wfp::InjectResult("UuidCreate", RPC_S_UUID_NO_ADDRESS, 1);
  ExpectThrows<std::runtime_error>(
      [&] {
        SievraCreateAppFilter(engine_, &kProviderKey, &kSublayerKey, &display_, 8, 5, 16, nullptr,
                              nullptr, absent.c_str(), FALSE, &key);
      },
      "Application id resolution failed");
  ExpectThrows<std::runtime_error>(
      [&] {
        BlockOutsideOpenVpn(engine_, &kProviderKey, &kSublayerKey, &display_, 8, 16, absent.c_str(),
                            "1.2.3.4", FALSE, &key);
      },
      "Application id resolution failed");
  winsim::wfp::ClearInjectedResults();
  // The adapter lookup answers before the action is looked at.
  AddEthernet(3, kEthernetLuid);
  EXPECT_EQ(SievraCreateNetInterfaceFilter(engine_, &kProviderKey, &kSublayerKey, &display_, 8, 5,
                                           16, 9, FALSE, &key),
            kInterfaceNotFound);
  EXPECT_TRUE(IsZero(key));
  EXPECT_TRUE(AllFilterKeys().empty());
}

// ---- conditions of each builder --------------------------------------------------------------

struct PortCase {
  const char* name;
  PFN_SievraCreateRemoteTCPPortFilter build;
  UINT8 protocol;
};

TEST_F(SievraBuilders, PortFiltersMatchProtocolThenRemotePort) {
  const PortCase cases[] = {{"tcp", SievraCreateRemoteTCPPortFilter, 6},
                            {"udp", SievraCreateRemoteUDPPortFilter, 17}};
  for (const PortCase& c : cases) {
    SCOPED_TRACE(c.name);
    GUID key = kZeroKey;
    ASSERT_EQ(c.build(engine_, &kProviderKey, &kSublayerKey, &display_, kLayerConnectV4, 1, 3, 53,
                      FALSE, &key),
              0u);
    StoredFilter filter(engine_, key);
    ASSERT_EQ(filter.result(), 0u);
    ASSERT_EQ(filter->numFilterConditions, 2u);
    const FWPM_FILTER_CONDITION0& protocol = filter->filterCondition[0];
    EXPECT_EQ(protocol.fieldKey, FWPM_CONDITION_IP_PROTOCOL);
    EXPECT_EQ(protocol.matchType, FWP_MATCH_EQUAL);
    EXPECT_EQ(protocol.conditionValue.type, FWP_UINT8);
    EXPECT_EQ(protocol.conditionValue.uint8, c.protocol);
    const FWPM_FILTER_CONDITION0& port = filter->filterCondition[1];
    EXPECT_EQ(port.fieldKey, FWPM_CONDITION_IP_REMOTE_PORT);
    EXPECT_EQ(port.conditionValue.type, FWP_UINT16);
    EXPECT_EQ(port.conditionValue.uint16, 53);
    EXPECT_EQ(filter->layerKey, FWPM_LAYER_ALE_AUTH_CONNECT_V4);
    EXPECT_EQ(filter->subLayerKey, kSublayerKey);
    ASSERT_NE(filter->providerKey, nullptr);
    EXPECT_EQ(*filter->providerKey, kProviderKey);
  }
}

TEST_F(SievraBuilders, RemoteAddressFiltersCarryHostOrderValues) {
  GUID single = kZeroKey;
  ASSERT_EQ(SievraCreateRemoteIPv4Filter(engine_, &kProviderKey, &kSublayerKey, &display_, 2, 0, 1,
                                         nullptr, nullptr, "10.0.0.1", FALSE, &single),
            0u);
  StoredFilter address(engine_, single);
  ASSERT_EQ(address.result(), 0u);
  ASSERT_EQ(address->numFilterConditions, 1u);
  EXPECT_EQ(address->filterCondition[0].fieldKey, FWPM_CONDITION_IP_REMOTE_ADDRESS);
  EXPECT_EQ(address->filterCondition[0].conditionValue.type, FWP_UINT32);
  EXPECT_EQ(address->filterCondition[0].conditionValue.uint32, 0x0A000001u);

  const Ipv4Network host{"255.255.255.255", "255.255.255.255"};
  GUID network = kZeroKey;
  ASSERT_EQ(SievraCreateRemoteNetworkIPv4Filter(engine_, &kProviderKey, &kSublayerKey, &display_, 2,
                                                2, 1, nullptr, nullptr, &host, FALSE, &network),
            0u);
  StoredFilter mask(engine_, network);
  ASSERT_EQ(mask.result(), 0u);
  ASSERT_EQ(mask->numFilterConditions, 1u);
  const FWP_CONDITION_VALUE0& value = mask->filterCondition[0].conditionValue;
  EXPECT_EQ(mask->filterCondition[0].fieldKey, FWPM_CONDITION_IP_REMOTE_ADDRESS);
  EXPECT_EQ(mask->filterCondition[0].matchType, FWP_MATCH_EQUAL);
  ASSERT_EQ(value.type, FWP_V4_ADDR_MASK);
  EXPECT_EQ(value.v4AddrMask->addr, 0xFFFFFFFFu);
  EXPECT_EQ(value.v4AddrMask->mask, 0xFFFFFFFFu);
}

TEST_F(SievraBuilders, LoopbackFilterRequiresTheLoopbackFlag) {
  GUID key = kZeroKey;
  ASSERT_EQ(SievraCreateLoopbackFilter(engine_, &kProviderKey, &kSublayerKey, &display_, 2, 3, 2,
                                       FALSE, &key),
            0u);
  StoredFilter filter(engine_, key);
  ASSERT_EQ(filter.result(), 0u);
  ASSERT_EQ(filter->numFilterConditions, 1u);
  EXPECT_EQ(filter->filterCondition[0].fieldKey, FWPM_CONDITION_FLAGS);
  EXPECT_EQ(filter->filterCondition[0].matchType, FWP_MATCH_FLAGS_ALL_SET);
  EXPECT_EQ(filter->filterCondition[0].conditionValue.type, FWP_UINT32);
  EXPECT_EQ(filter->filterCondition[0].conditionValue.uint32, 1u);
}

TEST_F(SievraBuilders, ApplicationFiltersCarryTheResolvedId) {
  const std::wstring program = ProgramPath();
  FWP_BYTE_BLOB* id = nullptr;
  ASSERT_EQ(FwpmGetAppIdFromFileName0(program.c_str(), &id), 0u);
  const std::vector<UINT8> expected(id->data, id->data + id->size);
  FwpmFreeMemory0(reinterpret_cast<void**>(&id));
  auto blobOf = [](const FWPM_FILTER_CONDITION0& condition) {
    const FWP_BYTE_BLOB* blob = condition.conditionValue.byteBlob;
    return std::vector<UINT8>(blob->data, blob->data + blob->size);
  };

  GUID app = kZeroKey;
  ASSERT_EQ(SievraCreateAppFilter(engine_, &kProviderKey, &kSublayerKey, &display_, 2, 2, 14,
                                  nullptr, nullptr, program.c_str(), FALSE, &app),
            0u);
  StoredFilter appFilter(engine_, app);
  ASSERT_EQ(appFilter.result(), 0u);
  ASSERT_EQ(appFilter->numFilterConditions, 1u);
  EXPECT_EQ(appFilter->filterCondition[0].fieldKey, FWPM_CONDITION_ALE_APP_ID);
  EXPECT_EQ(appFilter->filterCondition[0].matchType, FWP_MATCH_EQUAL);
  ASSERT_EQ(appFilter->filterCondition[0].conditionValue.type, FWP_BYTE_BLOB_TYPE);
  EXPECT_EQ(blobOf(appFilter->filterCondition[0]), expected);

  GUID vpn = kZeroKey;
  ASSERT_EQ(BlockOutsideOpenVpn(engine_, &kProviderKey, &kSublayerKey, &display_, 2, 9,
                                program.c_str(), "203.0.113.7", FALSE, &vpn),
            0u);
  StoredFilter vpnFilter(engine_, vpn);
  ASSERT_EQ(vpnFilter.result(), 0u);
  EXPECT_EQ(vpnFilter->action.type, static_cast<UINT32>(FWP_ACTION_BLOCK));
  EXPECT_EQ(vpnFilter->weight.uint8, 9);
  ASSERT_EQ(vpnFilter->numFilterConditions, 2u);
  EXPECT_EQ(vpnFilter->filterCondition[0].fieldKey, FWPM_CONDITION_IP_REMOTE_ADDRESS);
  EXPECT_EQ(vpnFilter->filterCondition[0].conditionValue.uint32, 0xCB007107u);
  EXPECT_EQ(vpnFilter->filterCondition[1].fieldKey, FWPM_CONDITION_ALE_APP_ID);
  EXPECT_EQ(vpnFilter->filterCondition[1].matchType, FWP_MATCH_NOT_EQUAL);
  EXPECT_EQ(blobOf(vpnFilter->filterCondition[1]), expected);

  const std::wstring absent = L"C:\\absent.exe";
  GUID missing = kZeroKey;
  ExpectThrows<std::runtime_error>(
      [&] {
        SievraCreateAppFilter(engine_, &kProviderKey, &kSublayerKey, &display_, 2, 2, 14, nullptr,
                              nullptr, absent.c_str(), FALSE, &missing);
      },
      "Application id resolution failed");
  EXPECT_TRUE(IsZero(missing));
}

TEST_F(SievraBuilders, NonAsciiProgramPathsResolveAndALoneSurrogateIsNotFound) {
  // "C:\Program Files\Orvané\游戏.exe" on the machine's drive.
  winsim::testing::PlantFile(L"C:\\Program Files\\Orvan\u00E9\\\u6E38\u620F.exe", "MZ");
  const std::wstring program = L"C:\\Program Files\\Orvan\u00C9\\\u6E38\u620F.EXE";
  std::vector<UINT8> expected;
  for (wchar_t c :
       std::wstring(L"\\device\\harddiskvolume3\\program files\\orvan\u00E9\\\u6E38\u620F.exe")) {
    expected.push_back(static_cast<UINT8>(c & 0xFF));
    expected.push_back(static_cast<UINT8>(c >> 8));
  }
  expected.insert(expected.end(), {0, 0});

  GUID app = kZeroKey;
  ASSERT_EQ(SievraCreateAppFilter(engine_, &kProviderKey, &kSublayerKey, &display_, 2, 2, 14,
                                  nullptr, nullptr, program.c_str(), FALSE, &app),
            0u);
  StoredFilter filter(engine_, app);
  ASSERT_EQ(filter.result(), 0u);
  ASSERT_EQ(filter->numFilterConditions, 1u);
  const FWP_BYTE_BLOB* blob = filter->filterCondition[0].conditionValue.byteBlob;
  EXPECT_EQ(std::vector<UINT8>(blob->data, blob->data + blob->size), expected);
  GUID vpn = kZeroKey;
  EXPECT_EQ(BlockOutsideOpenVpn(engine_, &kProviderKey, &kSublayerKey, &display_, 2, 9,
                                program.c_str(), "203.0.113.7", FALSE, &vpn),
            0u);

  // A lone surrogate names no file there is: the ordinary "not found", no stray exception.
  std::wstring broken = L"C:\\Program Files\\Orvan\u00E9\\x.exe";
  broken[broken.size() - 5] = static_cast<wchar_t>(0xD800);
  GUID missing = kZeroKey;
  ExpectThrows<std::runtime_error>(
      [&] {
        SievraCreateAppFilter(engine_, &kProviderKey, &kSublayerKey, &display_, 2, 2, 14, nullptr,
                              nullptr, broken.c_str(), FALSE, &missing);
      },
      "Application id resolution failed");
  ExpectThrows<std::runtime_error>(
      [&] {
        BlockOutsideOpenVpn(engine_, &kProviderKey, &kSublayerKey, &display_, 2, 9, broken.c_str(),
                            "203.0.113.7", FALSE, &missing);
      },
      "Application id resolution failed");
  EXPECT_TRUE(IsZero(missing));
}

TEST_F(SievraBuilders, AConditionTheLayerDoesNotOfferFailsInTheEngine) {
  AddEthernet(3, kEthernetLuid);
  const std::wstring program = ProgramPath();
  const UINT32 kOutboundPacketV4 = 7, kAuthConnectV6 = 3, kBindRedirectV4 = 4;
  const DWORD notFound = static_cast<DWORD>(FWP_E_CONDITION_NOT_FOUND);
  GUID key = kZeroKey;
  EXPECT_EQ(
      SievraCreateAppFilter(engine_, &kProviderKey, &kSublayerKey, &display_, kOutboundPacketV4, 2,
                            14, nullptr, nullptr, program.c_str(), FALSE, &key),
      notFound);
  EXPECT_EQ(SievraCreateRemoteTCPPortFilter(engine_, &kProviderKey, &kSublayerKey, &display_,
                                            kOutboundPacketV4, 1, 3, 53, FALSE, &key),
            notFound);
  EXPECT_EQ(SievraCreateNetInterfaceFilter(engine_, &kProviderKey, &kSublayerKey, &display_,
                                           kBindRedirectV4, 2, 4, 3, FALSE, &key),
            notFound);
  // An IPv4 address at an IPv6 layer.
  EXPECT_EQ(
      SievraCreateRemoteIPv4Filter(engine_, &kProviderKey, &kSublayerKey, &display_, kAuthConnectV6,
                                   2, 14, nullptr, nullptr, "10.0.0.1", FALSE, &key),
      static_cast<DWORD>(FWP_E_TYPE_MISMATCH));
  EXPECT_TRUE(winsim::wfp::DumpObjects()["filters"].empty());
}

// ---- adapter lookup --------------------------------------------------------------------------

TEST_F(SievraBuilders, InterfaceLookupsFindTheFreshMachinesLoopbackAndWiredAdapter) {
  AddCallout(kLayerOutboundPacketV4);
  struct Case {
    UINT32 index;
    UINT64 luid;
  } cases[] = {
      {1, winsim::network::DefaultLuid(IF_TYPE_SOFTWARE_LOOPBACK, 1)},
      {winsim::network::kDefaultEthernetIndex,
       winsim::network::DefaultLuid(IF_TYPE_ETHERNET_CSMACD,
                                    winsim::network::kDefaultEthernetIndex)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.index);
    GUID key = kZeroKey;
    ASSERT_EQ(SievraCreateNetInterfaceFilter(engine_, &kProviderKey, &kSublayerKey, &display_, 2, 2,
                                             4, c.index, FALSE, &key),
              0u);
    StoredFilter filter(engine_, key);
    ASSERT_EQ(filter.result(), 0u);
    EXPECT_EQ(*filter->filterCondition[0].conditionValue.uint64, c.luid);
    GUID dns = kZeroKey;
    ASSERT_EQ(BlockOutsideDns(engine_, &kProviderKey, &kSublayerKey, &display_,
                              kLayerOutboundPacketV4, 4, 4, &kCalloutKey, c.index, FALSE, &dns),
              0u);
    StoredFilter dnsFilter(engine_, dns);
    ASSERT_EQ(dnsFilter.result(), 0u);
    EXPECT_EQ(dnsFilter->filterCondition[0].conditionValue.uint32, c.index);
  }
  GUID key = kZeroKey;
  EXPECT_EQ(SievraCreateNetInterfaceFilter(engine_, &kProviderKey, &kSublayerKey, &display_, 2, 2,
                                           4, 2, FALSE, &key),
            kInterfaceNotFound);
}

TEST_F(SievraBuilders, InterfaceFilterMatchesTheAdaptersLuid) {
  AddEthernet(3, 0x0006000002000000ull);
  AddEthernet(7, kEthernetLuid);
  GUID key = kZeroKey;
  ASSERT_EQ(SievraCreateNetInterfaceFilter(engine_, &kProviderKey, &kSublayerKey, &display_, 2, 2,
                                           4, 7, FALSE, &key),
            0u);
  StoredFilter filter(engine_, key);
  ASSERT_EQ(filter.result(), 0u);
  ASSERT_EQ(filter->numFilterConditions, 1u);
  EXPECT_EQ(filter->filterCondition[0].fieldKey, FWPM_CONDITION_IP_LOCAL_INTERFACE);
  EXPECT_EQ(filter->filterCondition[0].matchType, FWP_MATCH_EQUAL);
  ASSERT_EQ(filter->filterCondition[0].conditionValue.type, FWP_UINT64);
  EXPECT_EQ(*filter->filterCondition[0].conditionValue.uint64, kEthernetLuid);
}

TEST_F(SievraBuilders, BlockOutsideDnsExcludesTheTunnelInterface) {
  AddCallout(kLayerOutboundPacketV4);
  AddEthernet(12, kEthernetLuid);
  GUID key = kZeroKey;
  ASSERT_EQ(BlockOutsideDns(engine_, &kProviderKey, &kSublayerKey, &display_,
                            kLayerOutboundPacketV4, 4, 4, &kCalloutKey, 12, FALSE, &key),
            0u);
  StoredFilter filter(engine_, key);
  ASSERT_EQ(filter.result(), 0u);
  EXPECT_EQ(filter->action.type, static_cast<UINT32>(FWP_ACTION_CALLOUT_TERMINATING));
  EXPECT_EQ(filter->action.calloutKey, kCalloutKey);
  EXPECT_EQ(filter->flags & FWPM_FILTER_FLAG_HAS_PROVIDER_CONTEXT, 0u);
  ASSERT_EQ(filter->numFilterConditions, 1u);
  EXPECT_EQ(filter->filterCondition[0].fieldKey, FWPM_CONDITION_INTERFACE_INDEX);
  EXPECT_EQ(filter->filterCondition[0].matchType, FWP_MATCH_NOT_EQUAL);
  EXPECT_EQ(filter->filterCondition[0].conditionValue.type, FWP_UINT32);
  EXPECT_EQ(filter->filterCondition[0].conditionValue.uint32, 12u);
}

TEST_F(SievraBuilders, UnknownInterfaceIndexAddsNothing) {
  AddCallout(kLayerOutboundPacketV4);
  AddEthernet(12, kEthernetLuid);
  // An adapter without IPv4 reports IfIndex 0: index 0 must not pick it.
  winsim::network::Adapter ipv6Only;
  ipv6Only.index = 14;
  ipv6Only.ipv6 = {{"fd00::14", 64}};
  winsim::network::AddAdapter(ipv6Only);

  for (const UINT32 index : {13u, 0u}) {
    SCOPED_TRACE(index);
    GUID key = kZeroKey;
    EXPECT_EQ(SievraCreateNetInterfaceFilter(engine_, &kProviderKey, &kSublayerKey, &display_, 2, 2,
                                             4, index, FALSE, &key),
              kInterfaceNotFound);
    EXPECT_EQ(BlockOutsideDns(engine_, &kProviderKey, &kSublayerKey, &display_,
                              kLayerOutboundPacketV4, 4, 4, &kCalloutKey, index, FALSE, &key),
              kInterfaceNotFound);
    EXPECT_TRUE(IsZero(key));
  }
  EXPECT_TRUE(AllFilterKeys().empty());
}

TEST_F(SievraBuilders, AdapterListThatGrowsBetweenCallsIsReadAgain) {
  AddEthernet(5, kEthernetLuid);
  // The size query and the first read both overflow, as when adapters arrive in between.
  winsim::wfp::InjectResult("GetAdaptersAddresses", ERROR_BUFFER_OVERFLOW, 2);
  GUID key = kZeroKey;
  EXPECT_EQ(SievraCreateNetInterfaceFilter(engine_, &kProviderKey, &kSublayerKey, &display_, 2, 2,
                                           4, 5, FALSE, &key),
            0u);
  EXPECT_FALSE(IsZero(key));
}

TEST_F(SievraBuilders, UnreadableAdapterListThrows) {
  AddEthernet(5, kEthernetLuid);
  winsim::wfp::InjectResult("GetAdaptersAddresses", ERROR_NOT_ENOUGH_MEMORY, 2);
  GUID key = kZeroKey;
  ExpectThrows<std::runtime_error>(
      [&] {
        SievraCreateNetInterfaceFilter(engine_, &kProviderKey, &kSublayerKey, &display_, 2, 2, 4, 5,
                                       FALSE, &key);
      },
      "Failed to get network interfaces");
  EXPECT_TRUE(IsZero(key));
}

// ---- trace lines -----------------------------------------------------------------------------

TEST_F(SievraBuilders, TraceLinesOfTheBuilders) {
  AddCallout(kLayerOutboundPacketV4);
  AddEthernet(12, kEthernetLuid);
  const std::wstring program = ProgramPath();
  const std::string programText(program.begin(), program.end());
  const Ipv4Network net{"192.168.0.0", "255.255.0.0"};
  const FWPM_DISPLAY_DATA0 display = Display(L"name", L"desc");
  struct {
    std::function<void(GUID*)> build;
    std::string line;
  } cases[] = {
      {[&](GUID* key) {
         SievraCreateRemoteIPv4Filter(engine_, &kProviderKey, &kSublayerKey, &display, 2, 1, 3,
                                      nullptr, nullptr, "10.0.0.1", FALSE, key);
       },
       "my_test:[SievraCreateRemoteIPv4Filter] name; desc, ip: 10.0.0.1, action: 1, layer 2, "
       "weight 3\n"},
      {[&](GUID* key) {
         SievraCreateRemoteNetworkIPv4Filter(engine_, &kProviderKey, &kSublayerKey, &display, 2, 1,
                                             3, nullptr, nullptr, &net, FALSE, key);
       },
       "my_test:[SievraCreateRemoteNetworkIPv4Filter] name, desc, layer: 2, action 1, weight 3, "
       "ip 192.168.0.0, mask 255.255.0.0\n"},
      {[&](GUID* key) {
         SievraCreateNetInterfaceFilter(engine_, &kProviderKey, &kSublayerKey, &display, 2, 2, 4,
                                        12, FALSE, key);
       },
       // The bytes A3 BA, as a debugger reads them in the ANSI page 1252: "\u00A3\u00BA".
       "my_test:[SievraCreateNetInterfaceFilter] name, desc, layer: 2. action\xC2\xA3\xC2\xBA 2, "
       "weight: 4, index: 12\n"},
      {[&](GUID* key) {
         BlockOutsideDns(engine_, &kProviderKey, &kSublayerKey, &display, 7, 4, 4, &kCalloutKey, 12,
                         FALSE, key);
       },
       "my_test:[BlockOutsideDns] name,desc, index: 12, layer: 7, action: 4, weight: 4\n"},
      {[&](GUID* key) {
         BlockOutsideOpenVpn(engine_, &kProviderKey, &kSublayerKey, &display, 2, 9, program.c_str(),
                             "203.0.113.7", FALSE, key);
       },
       "my_test:[BlockOutsideOpenVpn] name, desc, layer: 2, weight: 9, openvpnpath: " +
           programText + ", server ip: 203.0.113.7\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    winsim::ClearDebugOutput();
    GUID key = kZeroKey;
    c.build(&key);
    EXPECT_FALSE(IsZero(key));
    EXPECT_EQ(winsim::CapturedDebugOutput(), std::vector<std::string>{c.line});
  }

  // The other builders write nothing.
  winsim::ClearDebugOutput();
  GUID key = kZeroKey;
  SievraCreateLoopbackFilter(engine_, &kProviderKey, &kSublayerKey, &display, 2, 3, 2, FALSE, &key);
  SievraCreateRemoteUDPPortFilter(engine_, &kProviderKey, &kSublayerKey, &display, 2, 1, 3, 53,
                                  FALSE, &key);
  SievraCreateAppFilter(engine_, &kProviderKey, &kSublayerKey, &display, 2, 2, 14, nullptr, nullptr,
                        program.c_str(), FALSE, &key);
  EXPECT_TRUE(winsim::CapturedDebugOutput().empty());
}

}  // namespace
}  // namespace sievra::testing
