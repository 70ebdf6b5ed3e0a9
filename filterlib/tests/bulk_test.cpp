// Bulk count and deletes over every filter of the system, and the provider's callouts.
#include <algorithm>
#include <string>

#include <gtest/gtest.h>

#include "sievra_test_support.h"
#include "winsim/wfp_hooks.h"

namespace sievra::testing {
namespace {

// Fixture with two providers and two sublayers, so each test filter can differ from the target
// (kProviderKey, kSublayerKey) pair in its provider key, its sublayer key, or both.
class SievraBulk : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    AddProviderAndSublayer();
    const FWPM_DISPLAY_DATA0 display = Display(L"other");
    GUID otherProvider = kOtherProviderKey;
    ASSERT_EQ(SievraCreateProvider(engine_, &display, FALSE, &otherProvider), 0u);
    GUID otherSublayer = kOtherSublayerKey;
    // The second sublayer is registered under kProviderKey, not under the other provider; tests
    // still treat its filters as non-matching because the sublayer key differs.
    ASSERT_EQ(SievraCreateSublayer(engine_, &kProviderKey, &display, 2, FALSE, &otherSublayer), 0u);
  }

  // EXPECT rather than ASSERT lets a failed create still return a key, so later existence checks
  // in the test report the damage; the returned key is whatever the create call wrote back.
  GUID AddFilter(const GUID* provider, const GUID& sublayer, const wchar_t* name) {
    const FWPM_DISPLAY_DATA0 display = Display(name);
    GUID key = kZeroKey;
    EXPECT_EQ(SievraCreateLayerFilter(engine_, provider, &sublayer, &display, 2, 0, 1, nullptr,
                                      nullptr, FALSE, &key),
              0u);
    return key;
  }

  // Three filters that match (provider, sublayer) and three that do not.
  void AddMixedFilters() {
    // The matching three differ only in name ("rule", "Rule", "rule two"), which the by-name test
    // relies on; each of the other three is named "rule" and misses in exactly one way: other
    // provider, other sublayer, or no provider at all.
    matching_ = {AddFilter(&kProviderKey, kSublayerKey, L"rule"),
                 AddFilter(&kProviderKey, kSublayerKey, L"Rule"),
                 AddFilter(&kProviderKey, kSublayerKey, L"rule two")};
    others_ = {AddFilter(&kOtherProviderKey, kSublayerKey, L"rule"),
               AddFilter(&kProviderKey, kOtherSublayerKey, L"rule"),
               AddFilter(nullptr, kSublayerKey, L"rule")};
  }

  // Wraps FilterExists from the support header so loops and lambdas below read briefly.
  bool Exists(const GUID& key) { return FilterExists(key); }

  std::vector<GUID> matching_;
  std::vector<GUID> others_;
};

// The count is added to what the caller passes in, not written over it: 5 plus the 3 matching
// filters gives 8, and a second call on the same variable gives 8 + 3 = 11.
TEST_F(SievraBulk, CountAddsToTheCallersStartValue) {
  AddMixedFilters();
  UINT32 count = 5;
  EXPECT_EQ(SievraGetSublayerFilterCount(engine_, &kProviderKey, &kSublayerKey, &count), 0u);
  EXPECT_EQ(count, 8u);
  EXPECT_EQ(SievraGetSublayerFilterCount(engine_, &kProviderKey, &kSublayerKey, &count), 0u);
  EXPECT_EQ(count, 11u);
}

// The three non-matching filters must survive, and the later count must be 0.
TEST_F(SievraBulk, DeleteRemovesOnlyTheProvidersFiltersInTheSublayer) {
  AddMixedFilters();
  EXPECT_EQ(SievraDestroySublayerFilters(engine_, &kProviderKey, &kSublayerKey), 0u);
  for (const GUID& key : matching_) EXPECT_FALSE(Exists(key)) << Text(key);
  for (const GUID& key : others_) EXPECT_TRUE(Exists(key)) << Text(key);
  UINT32 count = 0;
  EXPECT_EQ(SievraGetSublayerFilterCount(engine_, &kProviderKey, &kSublayerKey, &count), 0u);
  EXPECT_EQ(count, 0u);
}

// Only an exact, case-sensitive match on the whole name is deleted: "Rule" differs in case and
// "rule two" has extra text. The others named "rule" stay because their provider or sublayer
// differs.
TEST_F(SievraBulk, DeleteByNameMatchesTheWholeNameWithCase) {
  AddMixedFilters();
  EXPECT_EQ(SievraDestroySublayerFiltersByName(engine_, &kProviderKey, &kSublayerKey, L"rule"), 0u);
  EXPECT_FALSE(Exists(matching_[0]));
  EXPECT_TRUE(Exists(matching_[1]));  // "Rule"
  EXPECT_TRUE(Exists(matching_[2]));  // "rule two"
  for (const GUID& key : others_) EXPECT_TRUE(Exists(key));
}

TEST_F(SievraBulk, AFilterThatCannotBeDeletedIsSkipped) {
  AddMixedFilters();
  // One deletion fails with FWP_E_IN_USE. The bulk call still reports 0 and goes on, so exactly
  // one of the three matching filters is left.
  winsim::wfp::InjectResult("FwpmFilterDeleteByKey0", FWP_E_IN_USE, 1);
  EXPECT_EQ(SievraDestroySublayerFilters(engine_, &kProviderKey, &kSublayerKey), 0u);
  const auto left = std::count_if(matching_.begin(), matching_.end(),
                                  [&](const GUID& key) { return Exists(key); });
  EXPECT_EQ(left, 1);
}

TEST_F(SievraBulk, EnumerationFailuresAreReturned) {
  AddMixedFilters();
  // Each injection fails a single call, so it is injected again before the delete. A failed
  // enumeration returns its code, leaves the count at 0 and deletes nothing.
  for (const char* function : {"FwpmFilterCreateEnumHandle0", "FwpmFilterEnum0"}) {
    SCOPED_TRACE(function);
    winsim::wfp::InjectResult(function, FWP_E_TIMEOUT, 1);
    UINT32 count = 0;
    EXPECT_EQ(SievraGetSublayerFilterCount(engine_, &kProviderKey, &kSublayerKey, &count),
              static_cast<DWORD>(FWP_E_TIMEOUT));
    EXPECT_EQ(count, 0u);
    winsim::wfp::InjectResult(function, FWP_E_TIMEOUT, 1);
    EXPECT_EQ(SievraDestroySublayerFilters(engine_, &kProviderKey, &kSublayerKey),
              static_cast<DWORD>(FWP_E_TIMEOUT));
    for (const GUID& key : matching_) EXPECT_TRUE(Exists(key));
  }
}

TEST_F(SievraBulk, WalksAndQueriesFreeEverythingWfpHandsOut) {
  AddMixedFilters();
  // The allocation count is compared before and after, so any WFP memory that a count, lookup,
  // name delete or callout delete leaves unfreed shows up as a difference.
  const std::size_t before = winsim::wfp::OutstandingAllocations();
  UINT32 count = 0;
  EXPECT_EQ(SievraGetSublayerFilterCount(engine_, &kProviderKey, &kSublayerKey, &count), 0u);
  UINT32 missing = 7;
  EXPECT_EQ(SievraDoesFilterExist(engine_, &matching_[0], &missing), 0u);
  EXPECT_EQ(SievraDoesFilterExist(engine_, &kGivenKey, &missing), 0u);
  EXPECT_EQ(SievraIsProviderRegistered(engine_, &kProviderKey, &missing), 0u);
  EXPECT_EQ(SievraDestroySublayerFiltersByName(engine_, &kProviderKey, &kSublayerKey, L"rule"), 0u);
  EXPECT_EQ(SievraDestroyCallouts(engine_, &kProviderKey), 0u);
  EXPECT_EQ(winsim::wfp::OutstandingAllocations(), before);
}

// Two callouts belong to kProviderKey, created with 0 and 7 as the fourth argument, and one
// belongs to the other provider. missing starts at 7, so a call that never writes it cannot pass
// for 0 or 1.
TEST_F(SievraBulk, DestroyCalloutsRemovesTheProvidersCalloutsOnly) {
  const FWPM_DISPLAY_DATA0 display = Display(L"callout");
  GUID mine[2] = {kZeroKey, kZeroKey};
  GUID theirs = kZeroKey;
  ASSERT_EQ(SievraCreateCallout(engine_, &display, &kProviderKey, 0, FALSE, &mine[0]), 0u);
  ASSERT_EQ(SievraCreateCallout(engine_, &display, &kProviderKey, 7, FALSE, &mine[1]), 0u);
  ASSERT_EQ(SievraCreateCallout(engine_, &display, &kOtherProviderKey, 0, FALSE, &theirs), 0u);

  EXPECT_EQ(SievraDestroyCallouts(engine_, &kProviderKey), 0u);
  UINT32 missing = 7;
  for (const GUID& key : mine) {
    EXPECT_EQ(SievraDoesCalloutExist(engine_, &key, &missing), 0u);
    EXPECT_EQ(missing, 1u);
  }
  EXPECT_EQ(SievraDoesCalloutExist(engine_, &theirs, &missing), 0u);
  EXPECT_EQ(missing, 0u);
}

}  // namespace
}  // namespace sievra::testing
