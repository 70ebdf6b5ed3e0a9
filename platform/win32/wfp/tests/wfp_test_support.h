// Small builders for the filtering-engine tests: each returns the engine's result code.
#pragma once

#include <string>

#include <gtest/gtest.h>

#include "win/fwp.h"
#include "win/rpc.h"
#include "winsim/testing/fresh_machine.h"
#include "winsim/wfp_hooks.h"

namespace wfp_test {

// Fwpm calls return DWORD, so HRESULT codes are cast for comparison with them.
inline DWORD Code(HRESULT hr) { return static_cast<DWORD>(hr); }

// Only Data1 varies: n is added to a fixed base, so distinct n give distinct keys.
inline GUID Key(std::uint32_t n) {
  return GUID{0x5E570000u + n, 0x1111, 0x4222, {0x83, 0, 0, 0, 0, 0, 0, 1}};
}

// A failed open is recorded with EXPECT rather than ASSERT, so the test goes on with a null
// handle.
inline HANDLE Open(bool dynamic = false, UINT32 wait_ms = 0) {
  FWPM_SESSION0 session{};
  session.flags = dynamic ? FWPM_SESSION_FLAG_DYNAMIC : 0;
  session.txnWaitTimeoutInMSec = wait_ms;
  HANDLE h = nullptr;
  EXPECT_EQ(FwpmEngineOpen0(nullptr, RPC_C_AUTHN_WINNT, nullptr, &session, &h), 0u);
  return h;
}

inline FWPM_DISPLAY_DATA0 Display(const wchar_t* name) {
  // The name pointer is stored as is, not copied, so it must stay valid through the add call. The
  // string literals used here do.
  return {const_cast<wchar_t*>(name), nullptr};
}

inline DWORD AddProvider(HANDLE h, const GUID& key, bool persistent, const wchar_t* name = L"p") {
  FWPM_PROVIDER0 p{};
  p.providerKey = key;
  p.displayData = Display(name);
  p.flags = persistent ? FWPM_PROVIDER_FLAG_PERSISTENT : 0;
  return FwpmProviderAdd0(h, &p, nullptr);
}

inline DWORD AddSublayer(HANDLE h, const GUID& key, const GUID* provider, bool persistent) {
  FWPM_SUBLAYER0 s{};
  s.subLayerKey = key;
  s.displayData = Display(L"s");
  s.flags = persistent ? FWPM_SUBLAYER_FLAG_PERSISTENT : 0;
  // A null provider leaves providerKey null, so the sublayer names no provider.
  s.providerKey = const_cast<GUID*>(provider);
  s.weight = 100;
  return FwpmSubLayerAdd0(h, &s, nullptr);
}

inline DWORD AddCallout(HANDLE h, const GUID& key, const GUID* provider, const GUID& layer,
                        bool persistent) {
  FWPM_CALLOUT0 c{};
  c.calloutKey = key;
  c.displayData = Display(L"c");
  c.flags =
      FWPM_CALLOUT_FLAG_USES_PROVIDER_CONTEXT | (persistent ? FWPM_CALLOUT_FLAG_PERSISTENT : 0);
  c.providerKey = const_cast<GUID*>(provider);
  c.applicableLayer = layer;
  return FwpmCalloutAdd0(h, &c, nullptr, nullptr);
}

inline DWORD AddContext(HANDLE h, const GUID& key, const GUID* provider, UINT32 data) {
  // The blob points at this function's copy of data, which is valid only during this call.
  FWP_BYTE_BLOB blob{sizeof data, reinterpret_cast<UINT8*>(&data)};
  FWPM_PROVIDER_CONTEXT1 c{};
  c.providerContextKey = key;
  c.displayData = Display(L"ctx");
  c.providerKey = const_cast<GUID*>(provider);
  c.type = FWPM_GENERAL_CONTEXT;
  c.dataBuffer = &blob;
  return FwpmProviderContextAdd1(h, &c, nullptr, nullptr);
}

// A block filter at ALE_AUTH_CONNECT_V4 without conditions; callers adjust the copy.
inline FWPM_FILTER0 BlockFilter(const GUID& key, const GUID* provider, const GUID& sublayer) {
  FWPM_FILTER0 f{};
  f.filterKey = key;
  f.displayData = Display(L"f");
  f.providerKey = const_cast<GUID*>(provider);
  f.layerKey = FWPM_LAYER_ALE_AUTH_CONNECT_V4;
  f.subLayerKey = sublayer;
  f.weight.type = FWP_EMPTY;
  f.action.type = FWP_ACTION_BLOCK;
  return f;
}

inline DWORD AddFilter(HANDLE h, const FWPM_FILTER0& f, UINT64* id = nullptr) {
  return FwpmFilterAdd0(h, &f, nullptr, id);
}

// Any nonzero result reads as absent, including a timeout or an invalid handle, not only
// not-found. The result is freed whether or not the call succeeded.
inline bool ProviderExists(HANDLE h, const GUID& key) {
  FWPM_PROVIDER0* p = nullptr;
  const DWORD r = FwpmProviderGetByKey0(h, &key, &p);
  FwpmFreeMemory0(reinterpret_cast<void**>(&p));
  return r == 0;
}

inline bool FilterExists(HANDLE h, const GUID& key) {
  FWPM_FILTER0* f = nullptr;
  const DWORD r = FwpmFilterGetByKey0(h, &key, &f);
  FwpmFreeMemory0(reinterpret_cast<void**>(&f));
  return r == 0;
}

// Every test starts on a fresh machine and must close what it opened.
class WfpTest : public winsim::testing::MachineTest {
 protected:
  // Injected results are cleared before the checks so an unused one does not carry into the next
  // test. An open session or an unfreed block fails the test that left it.
  void TearDown() override {
    winsim::wfp::ClearInjectedResults();
    EXPECT_EQ(winsim::wfp::OpenSessionCount(), 0u) << "a session was left open";
    EXPECT_EQ(winsim::wfp::OutstandingAllocations(), 0u) << "a block was not freed";
  }
};

}  // namespace wfp_test
