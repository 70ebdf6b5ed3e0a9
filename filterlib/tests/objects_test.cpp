// Sessions, transactions and the keyed objects: the key rule, existence answers, deletes.
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "sievra_test_support.h"
#include "winsim/wfp_hooks.h"

namespace sievra::testing {
namespace {

// One create export over a zero-or-given key; ok says whether WFP should accept it.
struct CreateCase {
  const char* name;
  const char* addFunction;
  std::function<DWORD(HANDLE, const GUID* provider, GUID* key)> create;
  std::function<DWORD(HANDLE, const GUID* key, UINT32* missing)> exists;
};

const FWPM_DISPLAY_DATA0 kDisplay = Display(L"object");
const UINT8 kContextData[4] = {10, 0, 0, 1};

std::vector<CreateCase> CreateCases() {
  return {
      {"provider", "FwpmProviderAdd0",
       [](HANDLE engine, const GUID* provider, GUID* key) {
         // A provider depends on nothing; an empty name is what WFP refuses.
         const FWPM_DISPLAY_DATA0 unnamed = Display(nullptr);
         return SievraCreateProvider(engine, provider ? &kDisplay : &unnamed, FALSE, key);
       },
       SievraIsProviderRegistered},
      {"provider context", "FwpmProviderContextAdd1",
       [](HANDLE engine, const GUID* provider, GUID* key) {
         return SievraCreateProviderContext(engine, &kDisplay, provider, 4, kContextData, FALSE,
                                            key);
       },
       SievraDoesProviderContextExist},
      {"callout", "FwpmCalloutAdd0",
       [](HANDLE engine, const GUID* provider, GUID* key) {
         return SievraCreateCallout(engine, &kDisplay, provider, 2, FALSE, key);
       },
       SievraDoesCalloutExist},
      {"sublayer", "FwpmSubLayerAdd0",
       [](HANDLE engine, const GUID* provider, GUID* key) {
         return SievraCreateSublayer(engine, provider, &kDisplay, 5, FALSE, key);
       },
       SievraDoesSublayerExist},
  };
}

class SievraObjects : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    AddProviderAndSublayer();
  }
};

TEST_F(SievraObjects, ZeroKeyIsCreatedAndWrittenBackOnSuccess) {
  for (const CreateCase& kind : CreateCases()) {
    SCOPED_TRACE(kind.name);
    GUID key = kZeroKey;
    ASSERT_EQ(kind.create(engine_, &kProviderKey, &key), 0u);
    EXPECT_FALSE(IsZero(key));
    UINT32 missing = 7;
    EXPECT_EQ(kind.exists(engine_, &key, &missing), 0u);
    EXPECT_EQ(missing, 0u);
  }
}

TEST_F(SievraObjects, FailedAddLeavesTheZeroKeyZero) {
  // Missing provider (or, for a provider, a missing name): WFP refuses the object.
  for (const CreateCase& kind : CreateCases()) {
    SCOPED_TRACE(kind.name);
    const bool isProvider = std::string(kind.name) == "provider";
    GUID key = kZeroKey;
    EXPECT_NE(kind.create(engine_, isProvider ? nullptr : &kOtherProviderKey, &key), 0u);
    EXPECT_TRUE(IsZero(key)) << Text(key);
  }
}

TEST_F(SievraObjects, GivenKeyIsUsedUnchanged) {
  GUID next = kGivenKey;
  for (const CreateCase& kind : CreateCases()) {
    SCOPED_TRACE(kind.name);
    ++next.Data1;
    GUID key = next;
    ASSERT_EQ(kind.create(engine_, &kProviderKey, &key), 0u);
    EXPECT_EQ(key, next);
    UINT32 missing = 7;
    EXPECT_EQ(kind.exists(engine_, &next, &missing), 0u);
    EXPECT_EQ(missing, 0u);
    // A second add under the same key fails and leaves the caller's key as given.
    EXPECT_NE(kind.create(engine_, &kProviderKey, &key), 0u);
    EXPECT_EQ(key, next);
  }
}

TEST_F(SievraObjects, FailedGuidCreationThrowsBeforeAnyWfpCall) {
  for (const long status :
       {static_cast<long>(RPC_S_UUID_LOCAL_ONLY), static_cast<long>(RPC_S_UUID_NO_ADDRESS)}) {
    for (const CreateCase& kind : CreateCases()) {
      SCOPED_TRACE(std::string(kind.name) + " status " + std::to_string(status));
      const auto before = winsim::wfp::DumpObjects();
      // A WFP add reached after the failure would consume this result.
      winsim::wfp::InjectResult(kind.addFunction, FWP_E_TIMEOUT, 1);
      winsim::wfp::InjectResult("UuidCreate", static_cast<std::uint32_t>(status), 1);
      GUID key = kZeroKey;
      try {
        kind.create(engine_, &kProviderKey, &key);
        ADD_FAILURE() << "no exception";
      } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "Failed to create GUID");
      }
      EXPECT_TRUE(IsZero(key));
      EXPECT_EQ(winsim::wfp::DumpObjects(), before);
      GUID given = kGivenKey;
      given.Data1 += static_cast<UINT32>(status);
      EXPECT_EQ(kind.create(engine_, &kProviderKey, &given), static_cast<DWORD>(FWP_E_TIMEOUT));
    }
  }
}

TEST_F(SievraObjects, ExistenceIsAThreeWayAnswer) {
  for (const CreateCase& kind : CreateCases()) {
    SCOPED_TRACE(kind.name);
    GUID key = kZeroKey;
    ASSERT_EQ(kind.create(engine_, &kProviderKey, &key), 0u);

    UINT32 missing = 7;
    EXPECT_EQ(kind.exists(engine_, &key, &missing), 0u);
    EXPECT_EQ(missing, 0u);

    missing = 7;
    EXPECT_EQ(kind.exists(engine_, &kGivenKey, &missing), 0u);
    EXPECT_EQ(missing, 1u);

    // Any other failure is passed on and decides nothing.
    HANDLE closed = nullptr;
    ASSERT_EQ(SievraCreateSession(&closed), 0u);
    ASSERT_EQ(SievraDestroySession(closed), 0u);
    missing = 7;
    EXPECT_NE(kind.exists(closed, &key, &missing), 0u);
    EXPECT_EQ(missing, 7u);
  }
}

TEST_F(SievraObjects, FilterExistenceFollowsTheSameRule) {
  const FWPM_DISPLAY_DATA0 display = Display(L"filter");
  GUID key = kZeroKey;
  ASSERT_EQ(SievraCreateLayerFilter(engine_, &kProviderKey, &kSublayerKey, &display, 2, 0, 1,
                                    nullptr, nullptr, FALSE, &key),
            0u);
  UINT32 missing = 7;
  EXPECT_EQ(SievraDoesFilterExist(engine_, &key, &missing), 0u);
  EXPECT_EQ(missing, 0u);
  EXPECT_EQ(SievraDoesFilterExist(engine_, &kGivenKey, &missing), 0u);
  EXPECT_EQ(missing, 1u);
}

struct AbsentDeleteCase {
  const char* name;
  DWORD (*destroy)(HANDLE, const GUID*);
  DWORD expected;
};

TEST_F(SievraObjects, DeletingAbsentObjectsAnswersPerKind) {
  const AbsentDeleteCase cases[] = {
      {"provider", SievraDestroyProvider, 0},
      {"sublayer", SievraDestroySublayer, 0},
      {"provider context", SievraDestroyProviderContext,
       static_cast<DWORD>(FWP_E_PROVIDER_CONTEXT_NOT_FOUND)},
      {"callout", SievraDestroyCallout, static_cast<DWORD>(FWP_E_CALLOUT_NOT_FOUND)},
      {"filter", SievraDestroyFilter, static_cast<DWORD>(FWP_E_FILTER_NOT_FOUND)},
  };
  for (const AbsentDeleteCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.destroy(engine_, &kGivenKey), c.expected);
  }
}

TEST_F(SievraObjects, DeletesRemovePresentObjects) {
  GUID context = kZeroKey, callout = kZeroKey, filter = kZeroKey;
  ASSERT_EQ(SievraCreateProviderContext(engine_, &kDisplay, &kProviderKey, 4, kContextData, FALSE,
                                        &context),
            0u);
  ASSERT_EQ(SievraCreateCallout(engine_, &kDisplay, &kProviderKey, 0, FALSE, &callout), 0u);
  ASSERT_EQ(SievraCreateLayerFilter(engine_, &kProviderKey, &kSublayerKey, &kDisplay, 0, 0, 0,
                                    nullptr, nullptr, FALSE, &filter),
            0u);

  EXPECT_EQ(SievraDestroyFilter(engine_, &filter), 0u);
  EXPECT_EQ(SievraDestroyCallout(engine_, &callout), 0u);
  EXPECT_EQ(SievraDestroyProviderContext(engine_, &context), 0u);
  EXPECT_EQ(SievraDestroySublayer(engine_, &kSublayerKey), 0u);
  EXPECT_EQ(SievraDestroyProvider(engine_, &kProviderKey), 0u);

  UINT32 missing = 0;
  EXPECT_EQ(SievraDoesSublayerExist(engine_, &kSublayerKey, &missing), 0u);
  EXPECT_EQ(missing, 1u);
  EXPECT_EQ(SievraIsProviderRegistered(engine_, &kProviderKey, &missing), 0u);
  EXPECT_EQ(missing, 1u);
}

TEST_F(SievraObjects, OtherDeleteFailuresArePassedThrough) {
  // The sublayer still holds a filter: WFP refuses, and the library must not call that success.
  GUID filter = kZeroKey;
  ASSERT_EQ(SievraCreateLayerFilter(engine_, &kProviderKey, &kSublayerKey, &kDisplay, 0, 0, 0,
                                    nullptr, nullptr, FALSE, &filter),
            0u);
  EXPECT_EQ(SievraDestroySublayer(engine_, &kSublayerKey), static_cast<DWORD>(FWP_E_IN_USE));
  EXPECT_EQ(SievraDestroyProvider(engine_, &kProviderKey), static_cast<DWORD>(FWP_E_IN_USE));
}

struct LayerCase {
  UINT32 number;
  GUID key;
};

TEST_F(SievraObjects, CalloutLayersAndFlags) {
  const LayerCase layers[] = {
      {0, FWPM_LAYER_ALE_FLOW_ESTABLISHED_V4}, {1, FWPM_LAYER_ALE_FLOW_ESTABLISHED_V6},
      {2, FWPM_LAYER_ALE_AUTH_CONNECT_V4},     {3, FWPM_LAYER_ALE_AUTH_CONNECT_V6},
      {4, FWPM_LAYER_ALE_BIND_REDIRECT_V4},    {5, FWPM_LAYER_ALE_BIND_REDIRECT_V6},
      {6, FWPM_LAYER_ALE_CONNECT_REDIRECT_V4}, {7, FWPM_LAYER_OUTBOUND_IPPACKET_V4},
  };
  for (const LayerCase& layer : layers) {
    SCOPED_TRACE(layer.number);
    GUID key = kZeroKey;
    ASSERT_EQ(SievraCreateCallout(engine_, &kDisplay, &kProviderKey, layer.number, FALSE, &key),
              0u);
    FWPM_CALLOUT0* callout = nullptr;
    ASSERT_EQ(FwpmCalloutGetByKey0(engine_, &key, &callout), 0u);
    EXPECT_EQ(callout->applicableLayer, layer.key);
    // Uses provider contexts whether persistent or not.
    EXPECT_EQ(callout->flags, static_cast<UINT32>(FWPM_CALLOUT_FLAG_USES_PROVIDER_CONTEXT));
    ASSERT_NE(callout->providerKey, nullptr);
    EXPECT_EQ(*callout->providerKey, kProviderKey);
    FwpmFreeMemory0(reinterpret_cast<void**>(&callout));
  }
}

TEST_F(SievraObjects, CalloutLayerIsCheckedBeforeTheKey) {
  // The key cannot be made either; the layer must be what the caller hears about.
  winsim::wfp::InjectResult("UuidCreate", RPC_S_UUID_NO_ADDRESS, 1);
  GUID key = kZeroKey;
  try {
    SievraCreateCallout(engine_, &kDisplay, &kProviderKey, 8, FALSE, &key);
    ADD_FAILURE() << "no exception";
  } catch (const std::invalid_argument& error) {
    EXPECT_STREQ(error.what(), "Invalid layer");
  }
  EXPECT_TRUE(IsZero(key));
  winsim::wfp::ClearInjectedResults();
}

TEST_F(SievraObjects, StoredFieldsFollowTheArguments) {
  GUID sublayer = kZeroKey;
  const FWPM_DISPLAY_DATA0 display = Display(L"weighted", L"sublayer");
  ASSERT_EQ(SievraCreateSublayer(engine_, &kProviderKey, &display, 0x1234, FALSE, &sublayer), 0u);
  FWPM_SUBLAYER0* stored = nullptr;
  ASSERT_EQ(FwpmSubLayerGetByKey0(engine_, &sublayer, &stored), 0u);
  EXPECT_EQ(stored->weight, 0x1234);
  EXPECT_EQ(std::wstring(stored->displayData.name), L"weighted");
  EXPECT_EQ(stored->flags, 0u);
  FwpmFreeMemory0(reinterpret_cast<void**>(&stored));

  GUID context = kZeroKey;
  ASSERT_EQ(SievraCreateProviderContext(engine_, &kDisplay, &kProviderKey, 4, kContextData, FALSE,
                                        &context),
            0u);
  FWPM_PROVIDER_CONTEXT1* storedContext = nullptr;
  ASSERT_EQ(FwpmProviderContextGetByKey1(engine_, &context, &storedContext), 0u);
  EXPECT_EQ(storedContext->type, FWPM_GENERAL_CONTEXT);
  ASSERT_NE(storedContext->dataBuffer, nullptr);
  ASSERT_EQ(storedContext->dataBuffer->size, 4u);
  EXPECT_EQ(std::memcmp(storedContext->dataBuffer->data, kContextData, 4), 0);
  FwpmFreeMemory0(reinterpret_cast<void**>(&storedContext));
}

// ---- sessions and transactions ---------------------------------------------------------------

class SievraSessions : public winsim::testing::MachineTest {
 protected:
  static HANDLE Open(bool dynamic) {
    HANDLE engine = nullptr;
    EXPECT_EQ(dynamic ? SievraCreateDynamicSession(&engine) : SievraCreateSession(&engine), 0u);
    return engine;
  }
  static bool ProviderPresent(const GUID& key) {
    HANDLE engine = Open(false);
    UINT32 missing = 7;
    EXPECT_EQ(SievraIsProviderRegistered(engine, &key, &missing), 0u);
    SievraDestroySession(engine);
    return missing == 0;
  }
  static DWORD AddProvider(HANDLE engine, const GUID& key, BOOL persistent) {
    GUID copy = key;
    return SievraCreateProvider(engine, &kDisplay, persistent, &copy);
  }
};

TEST_F(SievraSessions, DynamicObjectsGoWhenTheSessionCloses) {
  const std::size_t before = ObjectCount(winsim::wfp::DumpObjects());
  HANDLE engine = Open(true);
  ASSERT_EQ(AddProvider(engine, kProviderKey, FALSE), 0u);
  GUID sublayer = kSublayerKey;
  ASSERT_EQ(SievraCreateSublayer(engine, &kProviderKey, &kDisplay, 1, FALSE, &sublayer), 0u);
  GUID filter = kZeroKey;
  ASSERT_EQ(SievraCreateLoopbackFilter(engine, &kProviderKey, &kSublayerKey, &kDisplay, 2, 3, 2,
                                       FALSE, &filter),
            0u);
  EXPECT_TRUE(ProviderPresent(kProviderKey));
  ASSERT_EQ(SievraDestroySession(engine), 0u);
  EXPECT_FALSE(ProviderPresent(kProviderKey));
  EXPECT_EQ(ObjectCount(winsim::wfp::DumpObjects()), before);
}

TEST_F(SievraSessions, PersistentObjectsOutliveThePlainSession) {
  HANDLE engine = Open(false);
  ASSERT_EQ(AddProvider(engine, kProviderKey, TRUE), 0u);
  ASSERT_EQ(SievraDestroySession(engine), 0u);
  EXPECT_TRUE(ProviderPresent(kProviderKey));
}

TEST_F(SievraSessions, PersistentObjectsAreSeenByASecondProcess) {
  const pid_t child = fork();
  ASSERT_NE(child, -1);
  if (child == 0) {
    // The child adds a persistent provider and a dynamic one, then exits with its session open.
    HANDLE engine = nullptr;
    HANDLE dynamic = nullptr;
    const bool ok = SievraCreateSession(&engine) == 0 &&
                    SievraCreateDynamicSession(&dynamic) == 0 &&
                    AddProvider(engine, kProviderKey, TRUE) == 0 &&
                    AddProvider(dynamic, kOtherProviderKey, FALSE) == 0;
    _exit(ok ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_TRUE(ProviderPresent(kProviderKey));
  EXPECT_FALSE(ProviderPresent(kOtherProviderKey));
}

TEST_F(SievraSessions, AbortedTransactionLeavesNothing) {
  const std::size_t before = ObjectCount(winsim::wfp::DumpMachineObjects());
  HANDLE engine = Open(false);
  ASSERT_EQ(SievraStartTransaction(engine), 0u);
  ASSERT_EQ(AddProvider(engine, kProviderKey, TRUE), 0u);
  GUID sublayer = kSublayerKey;
  ASSERT_EQ(SievraCreateSublayer(engine, &kProviderKey, &kDisplay, 1, TRUE, &sublayer), 0u);
  ASSERT_EQ(SievraAbortTransaction(engine), 0u);
  ASSERT_EQ(SievraDestroySession(engine), 0u);
  EXPECT_FALSE(ProviderPresent(kProviderKey));
  EXPECT_EQ(ObjectCount(winsim::wfp::DumpMachineObjects()), before);
}

TEST_F(SievraSessions, CommittedTransactionKeepsItsObjects) {
  HANDLE engine = Open(false);
  ASSERT_EQ(SievraStartTransaction(engine), 0u);
  ASSERT_EQ(AddProvider(engine, kProviderKey, TRUE), 0u);
  ASSERT_EQ(SievraCommitTransaction(engine), 0u);
  ASSERT_EQ(SievraDestroySession(engine), 0u);
  EXPECT_TRUE(ProviderPresent(kProviderKey));
}

TEST_F(SievraSessions, ClosingWithAnOpenTransactionAppliesNothing) {
  HANDLE engine = Open(false);
  ASSERT_EQ(SievraStartTransaction(engine), 0u);
  ASSERT_EQ(AddProvider(engine, kProviderKey, TRUE), 0u);
  ASSERT_EQ(SievraDestroySession(engine), 0u);
  EXPECT_FALSE(ProviderPresent(kProviderKey));
}

TEST_F(SievraSessions, TransactionErrorsArePassedThrough) {
  HANDLE engine = Open(false);
  EXPECT_EQ(SievraCommitTransaction(engine), static_cast<DWORD>(FWP_E_NO_TXN_IN_PROGRESS));
  EXPECT_EQ(SievraAbortTransaction(engine), static_cast<DWORD>(FWP_E_NO_TXN_IN_PROGRESS));
  ASSERT_EQ(SievraStartTransaction(engine), 0u);
  EXPECT_EQ(SievraStartTransaction(engine), static_cast<DWORD>(FWP_E_TXN_IN_PROGRESS));
  EXPECT_EQ(SievraAbortTransaction(engine), 0u);
  EXPECT_EQ(SievraDestroySession(engine), 0u);
}

}  // namespace
}  // namespace sievra::testing
