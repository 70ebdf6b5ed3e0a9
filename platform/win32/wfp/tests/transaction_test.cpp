// Sessions, transactions, the one-writer rule and object lifetimes across sessions and processes.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include "../machine_store.h"
#include "child_process.h"
#include "wfp_test_support.h"
#include "winsim/machine.h"

using namespace wfp_test;

using Sessions = WfpTest;

// Closing a handle twice returns ERROR_INVALID_HANDLE the second time, and other calls refuse a
// closed handle too. The two refused opens use Kerberos authentication and then a named server.
// Neither may leave a session behind, which the final count of zero checks.
TEST_F(Sessions, HandlesAreValidatedAndCloseOnlyOnce) {
  HANDLE h = Open();
  EXPECT_EQ(FwpmEngineClose0(h), 0u);
  EXPECT_EQ(FwpmEngineClose0(h), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  EXPECT_EQ(AddProvider(h, Key(1), false), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  HANDLE none = nullptr;
  EXPECT_EQ(FwpmEngineOpen0(nullptr, RPC_C_AUTHN_GSS_KERBEROS, nullptr, nullptr, &none),
            static_cast<DWORD>(RPC_S_UNKNOWN_AUTHN_SERVICE));
  EXPECT_EQ(FwpmEngineOpen0(L"remote", RPC_C_AUTHN_WINNT, nullptr, nullptr, &none),
            static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_EQ(winsim::wfp::OpenSessionCount(), 0u);
}

// Commit and abort need a transaction in progress, and a session holds at most one. A successful
// commit ends it, so the second commit fails just as the first one did before Begin.
TEST_F(Sessions, TransactionStateErrors) {
  HANDLE h = Open();
  EXPECT_EQ(FwpmTransactionCommit0(h), Code(FWP_E_NO_TXN_IN_PROGRESS));
  EXPECT_EQ(FwpmTransactionAbort0(h), Code(FWP_E_NO_TXN_IN_PROGRESS));
  ASSERT_EQ(FwpmTransactionBegin0(h, 0), 0u);
  EXPECT_EQ(FwpmTransactionBegin0(h, 0), Code(FWP_E_TXN_IN_PROGRESS));
  EXPECT_EQ(FwpmTransactionCommit0(h), 0u);
  EXPECT_EQ(FwpmTransactionCommit0(h), Code(FWP_E_NO_TXN_IN_PROGRESS));
  FwpmEngineClose0(h);
}

// Two sessions of one process: until commit, the provider and sublayer exist only in the writer's
// view. The reader's lookup fails, then succeeds after the commit.
TEST_F(Sessions, TransactionSeesItsChangesOthersSeeThemAfterCommit) {
  HANDLE writer = Open();
  HANDLE reader = Open();
  ASSERT_EQ(FwpmTransactionBegin0(writer, 0), 0u);
  const GUID provider = Key(1);
  ASSERT_EQ(AddProvider(writer, provider, true), 0u);
  ASSERT_EQ(AddSublayer(writer, Key(2), &provider, true), 0u);
  EXPECT_TRUE(ProviderExists(writer, Key(1)));
  EXPECT_FALSE(ProviderExists(reader, Key(1)));
  ASSERT_EQ(FwpmTransactionCommit0(writer), 0u);
  EXPECT_TRUE(ProviderExists(reader, Key(1)));
  FwpmEngineClose0(writer);
  FwpmEngineClose0(reader);
}

// Runs the same build-up twice with the same keys, ending once in abort and once in closing the
// session mid-transaction. The second pass can only add provider 1 again if the first left nothing
// behind.
TEST_F(Sessions, AbortAndCloseLeaveNothingOfTheTransaction) {
  const GUID provider = Key(1);
  for (bool close_instead : {false, true}) {
    SCOPED_TRACE(close_instead ? "closed" : "aborted");
    HANDLE h = Open();
    ASSERT_EQ(FwpmTransactionBegin0(h, 0), 0u);
    ASSERT_EQ(AddProvider(h, provider, true), 0u);
    ASSERT_EQ(AddSublayer(h, Key(2), &provider, true), 0u);
    ASSERT_EQ(AddFilter(h, BlockFilter(Key(3), &provider, Key(2))), 0u);
    if (close_instead) {
      FwpmEngineClose0(h);
    } else {
      EXPECT_EQ(FwpmTransactionAbort0(h), 0u);
      // After abort, even the session that made the provider no longer sees it.
      EXPECT_FALSE(ProviderExists(h, provider));
      FwpmEngineClose0(h);
    }
    HANDLE check = Open();
    EXPECT_FALSE(ProviderExists(check, provider));
    EXPECT_FALSE(FilterExists(check, Key(3)));
    FwpmEngineClose0(check);
    // Checks that the sublayer is also absent from what DumpMachineObjects reports, beyond what a
    // fresh session can look up.
    EXPECT_TRUE(winsim::wfp::DumpMachineObjects()["subLayers"].empty());
  }
}

// Without Begin, each add or delete stands alone and takes effect at once. So the second session
// both sees and deletes the first one's non-persistent provider while both stay open.
TEST_F(Sessions, CallsOutsideATransactionApplyAtOnce) {
  HANDLE a = Open();
  HANDLE b = Open();
  const GUID provider_key = Key(1);
  ASSERT_EQ(AddProvider(a, provider_key, false), 0u);
  EXPECT_TRUE(ProviderExists(b, provider_key));
  EXPECT_EQ(FwpmProviderDeleteByKey0(b, &provider_key), 0u);
  FwpmEngineClose0(a);
  FwpmEngineClose0(b);
}

// The second session waits at most 50 ms for the writer role. Its explicit Begin and its add,
// which needs the role too, both report FWP_E_TIMEOUT while the first transaction is open. The add
// succeeds once that transaction commits.
TEST_F(Sessions, SecondWriterWaitsBoundedForTheFirst) {
  HANDLE first = Open();
  HANDLE second = Open(false, 50);
  ASSERT_EQ(FwpmTransactionBegin0(first, 0), 0u);
  EXPECT_EQ(FwpmTransactionBegin0(second, 0), Code(FWP_E_TIMEOUT));
  EXPECT_EQ(AddProvider(second, Key(1), false), Code(FWP_E_TIMEOUT));
  // Readers are not writers.
  EXPECT_FALSE(ProviderExists(second, Key(1)));
  ASSERT_EQ(FwpmTransactionCommit0(first), 0u);
  EXPECT_EQ(AddProvider(second, Key(1), false), 0u);
  FwpmEngineClose0(first);
  FwpmEngineClose0(second);
}

// A read-only transaction refuses writes with FWP_E_INCOMPATIBLE_TXN, yet it still ends through an
// ordinary commit.
TEST_F(Sessions, ReadOnlyTransactionRefusesWrites) {
  HANDLE h = Open();
  ASSERT_EQ(FwpmTransactionBegin0(h, FWPM_TXN_READ_ONLY), 0u);
  EXPECT_EQ(AddProvider(h, Key(1), false), Code(FWP_E_INCOMPATIBLE_TXN));
  EXPECT_EQ(FwpmTransactionCommit0(h), 0u);
  FwpmEngineClose0(h);
}

// The child holds an open transaction that added a persistent provider, so while it lives the
// parent's 50 ms Begin times out. Once the child is killed, the parent begins and finds no
// provider 9, since that transaction was never committed.
TEST_F(Sessions, AWriterThatDiesReleasesTheEngine) {
  const pid_t child = HoldingChild([] {
    HANDLE h = Open();
    FwpmTransactionBegin0(h, 0);
    AddProvider(h, Key(9), true);
  });
  HANDLE h = Open(false, 50);
  EXPECT_EQ(FwpmTransactionBegin0(h, 0), Code(FWP_E_TIMEOUT));
  Kill(child);
  EXPECT_EQ(FwpmTransactionBegin0(h, 0), 0u);
  EXPECT_FALSE(ProviderExists(h, Key(9)));  // its transaction died with it
  FwpmEngineClose0(h);
}

// A writer keeps its lock file open for the next one: once the machine folder is made anew, that
// file is no one's lock, and a writer of the new machine still excludes this process.
TEST_F(Sessions, AMachineFolderMadeAnewLocksWritersOnItsOwnFile) {
  HANDLE h = Open(false, 50);
  ASSERT_EQ(FwpmTransactionBegin0(h, 0), 0u);
  ASSERT_EQ(FwpmTransactionCommit0(h), 0u);
  FwpmEngineClose0(h);
  // The directory is removed while this process still keeps the earlier writer's lock descriptor
  // open. The child's Begin then runs on a newly made machine.
  std::filesystem::remove_all(winsim::StateDir());
  const pid_t child = HoldingChild([] {
    HANDLE writer = Open();
    FwpmTransactionBegin0(writer, 0);
  });
  h = Open(false, 50);
  EXPECT_EQ(FwpmTransactionBegin0(h, 0), Code(FWP_E_TIMEOUT));
  Kill(child);
  EXPECT_EQ(FwpmTransactionBegin0(h, 0), 0u);
  FwpmEngineClose0(h);
}

// A child forked from a writer shares its descriptors: it neither locks the parent's kept one
// (that would be the parent's lock) nor unlocks a transaction's it inherited.
TEST_F(Sessions, AForkedChildNeitherTakesNorReleasesItsParentsWriterLock) {
  // Opens its own session with a 50 ms wait and returns 0 exactly when Begin times out. It can
  // serve as a child's exit status or be called directly in the parent.
  const auto begin_times_out = [] {
    HANDLE w = Open(false, 50);
    const bool timed_out = FwpmTransactionBegin0(w, 0) == Code(FWP_E_TIMEOUT);
    FwpmEngineClose0(w);
    return timed_out ? 0 : 1;
  };
  HANDLE h = Open(false, 50);
  // An add outside a transaction runs as a writer, which leaves the kept descriptor in this
  // process before any fork.
  ASSERT_EQ(AddProvider(h, Key(1), true), 0u);  // leaves its descriptor for the next writer
  const pid_t child = HoldingChild([] {
    HANDLE writer = Open();
    FwpmTransactionBegin0(writer, 0);
  });
  // Called in the parent: the child's open transaction must make this Begin time out.
  EXPECT_EQ(begin_times_out(), 0) << "the child's transaction did not exclude its parent";
  Kill(child);

  ASSERT_EQ(FwpmTransactionBegin0(h, 0), 0u);
  // A child forked while the parent's transaction is open exits straight away. Had its exit
  // released the inherited lock, the next child's Begin would succeed instead of timing out.
  ASSERT_EQ(InChild([] { return 0; }), 0);  // forked inside the transaction, and gone
  EXPECT_EQ(InChild(begin_times_out), 0) << "a child released its parent's transaction";
  EXPECT_EQ(FwpmTransactionAbort0(h), 0u);
  FwpmEngineClose0(h);
}

using Lifetimes = WfpTest;

// A separate process sees the objects of a dynamic session while that session is open. Closing the
// session removes provider, sublayer and filter together, and the second child checks that none is
// left.
TEST_F(Lifetimes, DynamicObjectsAreSeenMachineWideUntilTheirSessionCloses) {
  HANDLE dyn = Open(true);
  const GUID provider = Key(1);
  ASSERT_EQ(AddProvider(dyn, provider, false), 0u);
  ASSERT_EQ(AddSublayer(dyn, Key(2), &provider, false), 0u);
  ASSERT_EQ(AddFilter(dyn, BlockFilter(Key(3), &provider, Key(2))), 0u);
  EXPECT_EQ(InChild([] {
              HANDLE h = Open();
              const bool seen = FilterExists(h, Key(3)) && ProviderExists(h, Key(1));
              FwpmEngineClose0(h);
              return seen ? 0 : 1;
            }),
            0)
      << "another process sees the dynamic filter";
  FwpmEngineClose0(dyn);
  EXPECT_EQ(InChild([] {
              HANDLE h = Open();
              const bool seen = FilterExists(h, Key(3)) || ProviderExists(h, Key(1));
              FwpmEngineClose0(h);
              return seen ? 1 : 0;
            }),
            0)
      << "they went with their session";
  EXPECT_TRUE(winsim::wfp::DumpObjects()["subLayers"].empty());
}

// The parent owns a persistent callout, and the child's dynamic filter invokes it through
// calloutKey. While the child lives, keys 2 and 3 are taken even for persistent adds, and the
// callout is in use. Killing the child frees both the keys and the callout.
TEST_F(Lifetimes, KeysAndReferencesHoldAcrossProcesses) {
  HANDLE plain = Open();
  const GUID persistent_provider = Key(1), callout = Key(5);
  ASSERT_EQ(AddProvider(plain, persistent_provider, true), 0u);
  ASSERT_EQ(AddCallout(plain, callout, &persistent_provider, FWPM_LAYER_ALE_AUTH_CONNECT_V4, true),
            0u);
  const pid_t child = HoldingChild([] {
    HANDLE h = Open(true);
    const GUID provider = Key(2), callout_key = Key(5);
    AddProvider(h, provider, false);
    AddSublayer(h, Key(3), &provider, false);
    FWPM_FILTER0 f = BlockFilter(Key(4), &provider, Key(3));
    f.action.type = FWP_ACTION_CALLOUT_TERMINATING;
    f.action.calloutKey = callout_key;
    AddFilter(h, f);
  });
  EXPECT_TRUE(FilterExists(plain, Key(4)));
  EXPECT_EQ(AddProvider(plain, Key(2), true), Code(FWP_E_ALREADY_EXISTS));
  // The clash is on the key alone: this sublayer names a different provider than the child's does.
  EXPECT_EQ(AddSublayer(plain, Key(3), &persistent_provider, true), Code(FWP_E_ALREADY_EXISTS));
  EXPECT_EQ(FwpmCalloutDeleteByKey0(plain, &callout), Code(FWP_E_IN_USE));
  // A crash takes the process's dynamic objects with it.
  Kill(child);
  EXPECT_FALSE(FilterExists(plain, Key(4)));
  EXPECT_FALSE(ProviderExists(plain, Key(2)));
  EXPECT_EQ(FwpmCalloutDeleteByKey0(plain, &callout), 0u);
  EXPECT_EQ(AddProvider(plain, Key(2), true), 0u);
  FwpmEngineClose0(plain);
}

TEST_F(Lifetimes, AReusedProcessIdDoesNotKeepADeadSessionsObjects) {
  // A session recorded for this pid with another start time: a process that is gone.
  HANDLE dyn = Open(true);
  ASSERT_EQ(AddProvider(dyn, Key(1), false), 0u);
  {
    // What another process would find: the object and its session under this pid with another
    // start time.
    winsim::wfp::MachineStore store;
    auto machine = store.Lock();
    winsim::wfp::MachineState& state = machine.state();
    auto provider = std::make_shared<winsim::wfp::Provider>(*state.objects.providers.at(Key(1)));
    const std::string live = provider->owner;
    // Replaces the text between the first and second ':' of the owner with "1", so "a:b:c" becomes
    // "a:1:c". Without a second ':', find returns npos and substr throws std::out_of_range.
    const std::size_t start = live.find(':') + 1;
    const std::string dead = live.substr(0, start) + "1" + live.substr(live.find(':', start));
    winsim::wfp::Changes changes;
    // The live session is closed and the altered one opened through the same helpers, so the
    // session list and the provider's owner agree.
    winsim::wfp::CloseSession(live, &state, &changes);
    winsim::wfp::OpenSession(dead, &state, &changes);
    provider->owner = dead;
    state.objects.providers[provider->key] = provider;
    changes.edits.providers[provider->key] = provider;
    // Record receives every change made above: the closed session, the opened session and the
    // edited provider.
    machine.Record(changes);
  }
  HANDLE h = Open();
  // This process's next Open must treat the altered owner as gone and drop its provider, even
  // though dyn is still open here.
  EXPECT_FALSE(ProviderExists(h, Key(1)));
  EXPECT_TRUE(winsim::wfp::DumpObjects()["providers"].empty());
  FwpmEngineClose0(h);
  FwpmEngineClose0(dyn);
}

// The writer's snapshot is taken while dyn is open, and closing dyn during the transaction removes
// provider 1. The commit must apply only the writer's own add, not write back the snapshot's copy
// of provider 1.
TEST_F(Lifetimes, ACommitDoesNotBringBackASessionClosedDuringIt) {
  HANDLE dyn = Open(true);
  HANDLE writer = Open();
  ASSERT_EQ(AddProvider(dyn, Key(1), false), 0u);
  ASSERT_EQ(FwpmTransactionBegin0(writer, 0), 0u);
  ASSERT_EQ(AddProvider(writer, Key(2), true), 0u);
  EXPECT_TRUE(ProviderExists(writer, Key(1)));  // its snapshot still holds it
  FwpmEngineClose0(dyn);
  ASSERT_EQ(FwpmTransactionCommit0(writer), 0u);
  EXPECT_FALSE(ProviderExists(writer, Key(1)));
  EXPECT_TRUE(ProviderExists(writer, Key(2)));
  FwpmEngineClose0(writer);
}

// A dynamic session cannot add persistent objects.
TEST_F(Lifetimes, DynamicSessionRefusesPersistentObjects) {
  HANDLE dyn = Open(true);
  EXPECT_EQ(AddProvider(dyn, Key(1), true), Code(FWP_E_DYNAMIC_SESSION_IN_PROGRESS));
  FwpmEngineClose0(dyn);
}

// References may only point to objects that live at least as long. A persistent or plain
// non-persistent sublayer cannot name a dynamic provider, but a dynamic sublayer may name a
// persistent one. A plain filter cannot use the dynamic sublayer 4.
TEST_F(Lifetimes, ObjectsMayNotReferenceShorterLivedOnes) {
  HANDLE dyn = Open(true);
  HANDLE plain = Open();
  const GUID dynamic_provider = Key(1), persistent_provider = Key(2);
  ASSERT_EQ(AddProvider(dyn, dynamic_provider, false), 0u);
  ASSERT_EQ(AddProvider(plain, persistent_provider, true), 0u);
  EXPECT_EQ(AddSublayer(plain, Key(3), &dynamic_provider, true), Code(FWP_E_LIFETIME_MISMATCH));
  EXPECT_EQ(AddSublayer(plain, Key(3), &dynamic_provider, false), Code(FWP_E_LIFETIME_MISMATCH));
  // Longer-lived objects may be referenced.
  EXPECT_EQ(AddSublayer(dyn, Key(4), &persistent_provider, false), 0u);
  EXPECT_EQ(AddFilter(plain, BlockFilter(Key(5), &persistent_provider, Key(4))),
            Code(FWP_E_LIFETIME_MISMATCH));
  // Closing dyn takes sublayer 4 with it, so nothing refers to the persistent provider any more
  // and it can be deleted.
  FwpmEngineClose0(dyn);
  EXPECT_EQ(FwpmProviderDeleteByKey0(plain, &persistent_provider), 0u);
  FwpmEngineClose0(plain);
}

TEST_F(Lifetimes, PersistentObjectsAreSeenAndRemovedByOtherProcesses) {
  ASSERT_EQ(InChild([] {
              HANDLE h = Open();
              const GUID provider = Key(1);
              DWORD r = AddProvider(h, provider, true, L"from child");
              // The |= keeps any failure nonzero, so the child exits 1 if either call failed.
              r |= AddSublayer(h, Key(2), &provider, true);
              FwpmEngineClose0(h);
              return r == 0 ? 0 : 1;
            }),
            0);
  HANDLE h = Open();
  const GUID provider_key = Key(1);
  FWPM_PROVIDER0* p = nullptr;
  ASSERT_EQ(FwpmProviderGetByKey0(h, &provider_key, &p), 0u);
  EXPECT_STREQ(p->displayData.name, L"from child");
  EXPECT_EQ(p->flags, static_cast<UINT32>(FWPM_PROVIDER_FLAG_PERSISTENT));
  FwpmFreeMemory0(reinterpret_cast<void**>(&p));
  EXPECT_EQ(InChild([] {
              HANDLE h = Open();
              const GUID sublayer = Key(2), provider = Key(1);
              // The sublayer is deleted before the provider it names.
              DWORD r = FwpmSubLayerDeleteByKey0(h, &sublayer);
              r |= FwpmProviderDeleteByKey0(h, &provider);
              FwpmEngineClose0(h);
              return r == 0 ? 0 : 1;
            }),
            0);
  EXPECT_FALSE(ProviderExists(h, Key(1)));
  FwpmEngineClose0(h);
}

// The child keeps a dynamic session with provider 1 and a plain one with non-persistent provider
// 2, and its death removes only provider 1.
TEST_F(Lifetimes, ADynamicSessionDiesWithItsProcess) {
  const pid_t child = HoldingChild([] {
    HANDLE h = Open(true);
    AddProvider(h, Key(1), false);
    HANDLE plain = Open();
    AddProvider(plain, Key(2), false);  // boot-time: outlives the process
  });
  HANDLE h = Open();
  EXPECT_TRUE(ProviderExists(h, Key(1)));
  Kill(child);
  EXPECT_FALSE(ProviderExists(h, Key(1)));
  EXPECT_TRUE(ProviderExists(h, Key(2)));
  // A forked child starts without its parent's sessions, whose objects stay the parent's.
  HANDLE parent_dynamic = Open(true);
  ASSERT_EQ(AddProvider(parent_dynamic, Key(3), false), 0u);
  // The forked child starts with no sessions of its own, so the inherited handle is invalid there.
  // It still sees the parent's provider 3 next to provider 2, two in all.
  EXPECT_EQ(InChild([&] {
              return (winsim::wfp::OpenSessionCount() == 0 &&
                      FwpmEngineClose0(parent_dynamic) == ERROR_INVALID_HANDLE &&
                      winsim::wfp::DumpObjects()["providers"].size() == 2)
                         ? 0
                         : 1;
            }),
            0);
  EXPECT_TRUE(ProviderExists(h, Key(3)));
  // Only the parent closing its own dynamic session removes provider 3.
  FwpmEngineClose0(parent_dynamic);
  EXPECT_FALSE(ProviderExists(h, Key(3)));
  FwpmEngineClose0(h);
}
