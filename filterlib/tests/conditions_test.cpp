// The condition and value model: what each value hands to WFP, and who owns the bytes.
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "address_text.h"
#include "condition.h"
#include "sievra_test_support.h"
#include "value.h"
#include "winsim/testing/fresh_machine.h"
#include "winsim/testing/machine_files.h"

namespace sievra {
namespace {

using condition::Condition;
using matcher::Matcher;

// For FWP_UINT64 the value carries a pointer, so the 64-bit id must live inside the NetInterfaceId
// object and be read back through that pointer.
TEST(SievraValues, InterfaceLuidIsHandedOverByPointerIntoTheValue) {
  value::NetInterfaceId id(0x0006000001000000ull);
  const FWP_CONDITION_VALUE0 result = id.toConditionValue();
  ASSERT_EQ(result.type, FWP_UINT64);
  ASSERT_NE(result.uint64, nullptr);
  EXPECT_EQ(*result.uint64, 0x0006000001000000ull);
}

// A dotted IPv4 text and the UINT32 that WFP should receive for it.
struct AddressCase {
  const char* text;
  UINT32 hostOrder;
};

class SievraAddressText : public ::testing::TestWithParam<AddressCase> {};

TEST_P(SievraAddressText, AddressReachesWfpInHostOrder) {
  const auto address = ParseIpAddressV4(GetParam().text);
  const FWP_CONDITION_VALUE0 result = address->toConditionValue();
  EXPECT_EQ(result.type, FWP_UINT32);
  EXPECT_EQ(result.uint32, GetParam().hostOrder);
}

INSTANTIATE_TEST_SUITE_P(Dotted, SievraAddressText,
                         ::testing::Values(AddressCase{"10.0.0.1", 0x0A000001u},
                                           AddressCase{"192.168.1.254", 0xC0A801FEu},
                                           AddressCase{"0.0.0.0", 0u},
                                           AddressCase{"255.255.255.255", 0xFFFFFFFFu}),
                         [](const ::testing::TestParamInfo<AddressCase>& info) {
                           std::string name = info.param.text;
                           for (char& c : name) {
                             if (c == '.') c = '_';
                           }
                           return name;
                         });

TEST(SievraAddressText, NetworkAndMaskReachWfpInHostOrder) {
  const auto network = ParseIpNetworkAddressV4("192.168.0.0", "255.255.0.0");
  const FWP_CONDITION_VALUE0 result = network->toConditionValue();
  ASSERT_EQ(result.type, FWP_V4_ADDR_MASK);
  ASSERT_NE(result.v4AddrMask, nullptr);
  EXPECT_EQ(result.v4AddrMask->addr, 0xC0A80000u);
  EXPECT_EQ(result.v4AddrMask->mask, 0xFFFF0000u);
}

TEST(SievraAddressText, AnythingButDottedIpv4IsInvalidFormat) {
  // The rejected texts are three octets, an empty string, an octet above 255, IPv6, a host name
  // and a trailing space. Each must give "Invalid format" from the single parser and a throw from
  // either argument of the network parser.
  for (const char* text : {"10.0.0", "", "10.0.0.256", "::1", "host.example", "1.2.3.4 "}) {
    SCOPED_TRACE(text);
    try {
      ParseIpAddressV4(text);
      ADD_FAILURE() << "accepted";
    } catch (const std::invalid_argument& error) {
      EXPECT_STREQ(error.what(), "Invalid format");
    }
    EXPECT_THROW(ParseIpNetworkAddressV4("10.0.0.0", text), std::invalid_argument);
    EXPECT_THROW(ParseIpNetworkAddressV4(text, "255.0.0.0"), std::invalid_argument);
  }
  EXPECT_THROW(ParseIpAddressV4(nullptr), std::invalid_argument);
}

// Runs on a simulated machine. ProgramPath plants a file whose content begins "MZ" so that app-id
// resolution can find the program.
class SievraApplicationId : public winsim::testing::MachineTest {
 protected:
  static std::wstring ProgramPath() {
    const std::wstring path = L"C:\\program.exe";
    winsim::testing::PlantFile(path, "MZ");
    return path;
  }
};

// The expected bytes come from WFP's own FwpmGetAppIdFromFileName0 and are freed with
// FwpmFreeMemory0 once compared.
TEST_F(SievraApplicationId, HoldsTheBytesWfpResolved) {
  const std::wstring path = ProgramPath();
  FWP_BYTE_BLOB* expected = nullptr;
  ASSERT_EQ(FwpmGetAppIdFromFileName0(path.c_str(), &expected), 0u);

  value::ApplicationId id(path);
  const FWP_CONDITION_VALUE0 result = id.toConditionValue();
  ASSERT_EQ(result.type, FWP_BYTE_BLOB_TYPE);
  ASSERT_EQ(result.byteBlob->size, expected->size);
  EXPECT_EQ(std::memcmp(result.byteBlob->data, expected->data, expected->size), 0);
  FwpmFreeMemory0(reinterpret_cast<void**>(&expected));
}

// A path with no planted file makes the constructor throw, so no ApplicationId object exists
// afterwards.
TEST_F(SievraApplicationId, MissingProgramFailsResolution) {
  try {
    value::ApplicationId id(L"C:\\absent.exe");
    ADD_FAILURE() << "resolved";
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ(error.what(), "Application id resolution failed");
  }
}

TEST_F(SievraApplicationId, CopiedConditionOwnsItsBytesAfterTheFirstIsGone) {
  const std::wstring path = ProgramPath();
  value::ApplicationId reference(path);
  // This copies only the blob header, size and pointer. Its data still belongs to reference, which
  // lives until the end of the test.
  const FWP_BYTE_BLOB expected = *reference.toConditionValue().byteBlob;

  std::optional<Condition> first;
  first.emplace(Matcher(FWP_MATCH_EQUAL), value::ApplicationId(path));
  const FWP_BYTE_BLOB* firstBlob = first->toFilterCondition().conditionValue.byteBlob;
  // Destroying first after copying checks that the copy keeps the shared value, and its blob,
  // alive on its own.
  const Condition copy = *first;
  first.reset();

  const FWPM_FILTER_CONDITION0 condition = copy.toFilterCondition();
  EXPECT_EQ(condition.fieldKey, FWPM_CONDITION_ALE_APP_ID);
  EXPECT_EQ(condition.matchType, FWP_MATCH_EQUAL);
  ASSERT_EQ(condition.conditionValue.type, FWP_BYTE_BLOB_TYPE);
  ASSERT_EQ(condition.conditionValue.byteBlob->size, expected.size);
  EXPECT_EQ(std::memcmp(condition.conditionValue.byteBlob->data, expected.data, expected.size), 0);
  // Copies of a condition share one value; copies of an id never share a blob.
  EXPECT_EQ(condition.conditionValue.byteBlob, firstBlob);
  EXPECT_NE(condition.conditionValue.byteBlob->data, expected.data);
}

// Copy-constructing an ApplicationId must duplicate the bytes and not only the pointer.
TEST_F(SievraApplicationId, CopiedIdPointsAtItsOwnBytes) {
  auto original = std::make_unique<value::ApplicationId>(ProgramPath());
  const FWP_BYTE_BLOB before = *original->toConditionValue().byteBlob;
  // The bytes are saved before original is destroyed, because before.data points into memory that
  // original owns.
  std::vector<UINT8> bytes(before.data, before.data + before.size);
  value::ApplicationId copy(*original);
  original.reset();

  const FWP_BYTE_BLOB* blob = copy.toConditionValue().byteBlob;
  ASSERT_EQ(blob->size, bytes.size());
  EXPECT_EQ(std::vector<UINT8>(blob->data, blob->data + blob->size), bytes);
}

}  // namespace
}  // namespace sievra
