// Shared pieces of the Sievra tests: a fresh machine with an open engine, display data, keys.
#pragma once

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "sievra/sievra.h"
#include "winsim/testing/fresh_machine.h"

namespace sievra::testing {

inline constexpr GUID kProviderKey = {0x5e1a0001, 0x1111, 0x4a4a, {1, 2, 3, 4, 5, 6, 7, 8}};
inline constexpr GUID kOtherProviderKey = {0x5e1a0002, 0x1111, 0x4a4a, {1, 2, 3, 4, 5, 6, 7, 8}};
inline constexpr GUID kSublayerKey = {0x5e1a0003, 0x1111, 0x4a4a, {1, 2, 3, 4, 5, 6, 7, 8}};
inline constexpr GUID kOtherSublayerKey = {0x5e1a0004, 0x1111, 0x4a4a, {1, 2, 3, 4, 5, 6, 7, 8}};
inline constexpr GUID kCalloutKey = {0x5e1a0005, 0x1111, 0x4a4a, {1, 2, 3, 4, 5, 6, 7, 8}};
inline constexpr GUID kContextKey = {0x5e1a0006, 0x1111, 0x4a4a, {1, 2, 3, 4, 5, 6, 7, 8}};
inline constexpr GUID kGivenKey = {0x5e1a0007, 0x1111, 0x4a4a, {1, 2, 3, 4, 5, 6, 7, 8}};
inline constexpr GUID kZeroKey = {};

// WFP's display data holds non-const pointers; the texts are never written through them.
FWPM_DISPLAY_DATA0 Display(const wchar_t* name, const wchar_t* description = L"test object");

bool IsZero(const GUID& key);
// Objects of every kind in a winsim::wfp::DumpObjects() answer.
std::size_t ObjectCount(const nlohmann::json& dump);
std::string Text(const GUID& key);

// A test with a fresh machine and an open session (dynamic unless a test opens its own).
class EngineTest : public winsim::testing::MachineTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Provider kProviderKey with sublayer kSublayerKey, both through engine_.
  void AddProviderAndSublayer(BOOL persistent = FALSE);
  // Is the object there? Asks through a session of its own.
  bool ProviderExists(const GUID& key);
  bool FilterExists(const GUID& key);
  // Every filter key in the system, through engine_.
  std::vector<GUID> AllFilterKeys();

  HANDLE engine_ = nullptr;
};

// Owns a filter read back from the engine.
class StoredFilter {
 public:
  StoredFilter(HANDLE engine, const GUID& key);
  ~StoredFilter();
  StoredFilter(const StoredFilter&) = delete;
  StoredFilter& operator=(const StoredFilter&) = delete;

  DWORD result() const { return result_; }
  const FWPM_FILTER0& operator*() const { return *filter_; }
  const FWPM_FILTER0* operator->() const { return filter_; }

 private:
  FWPM_FILTER0* filter_ = nullptr;
  DWORD result_;
};

}  // namespace sievra::testing
