// Who may clear ConnectionState when an engine run ends: only the run that owns it, and only
// before it signals its end.
#include <gtest/gtest.h>

#include "leaf_run.h"
#include "connection_state/connection_state.h"

namespace {

using Tamrel::vpn::Leaf::EventHandle;
using Tamrel::vpn::Leaf::LeafRun;

LeafRun NewRun() {
  return LeafRun(EventHandle(CreateEventW(nullptr, TRUE, FALSE, nullptr)),
                 EventHandle(CreateEventW(nullptr, TRUE, FALSE, nullptr)));
}

bool Signalled(HANDLE event) { return WaitForSingleObject(event, 0) == WAIT_OBJECT_0; }

TEST(LeafRunTest, TheEndingRunClearsItsOwnStateBeforeItSignals) {
  LeafRun run = NewRun();
  ConnectionState = kConnectionLeaf;
  EXPECT_FALSE(run.Ended());
  EXPECT_FALSE(Signalled(run.ended()));
  EXPECT_TRUE(run.FinishEngine());
  EXPECT_EQ(ConnectionState.load(), kConnectionNone);
  EXPECT_TRUE(run.Ended());
  EXPECT_TRUE(Signalled(run.ended()));
  EXPECT_TRUE(Signalled(run.ended())) << "stays set for every later stop";
  EXPECT_FALSE(Signalled(run.done()));
  run.SetDone();
  EXPECT_TRUE(Signalled(run.done()));
}

TEST(LeafRunTest, ARunNeverClearsAStateItDoesNotOwn) {
  struct Case {
    const char* name;
    int state_before;
    bool gave_up;
    int state_after;
  };
  const Case cases[] = {
      {"WireGuard tunnel", kConnectionWireGuard, false, kConnectionWireGuard},
      {"already cleared", kConnectionNone, false, kConnectionNone},
      // A failed stop handed the state to StopVpn; a new leaf tunnel may own it now.
      {"stop gave up", kConnectionLeaf, true, kConnectionLeaf},
  };
  for (const Case& c : cases) {
    LeafRun run = NewRun();
    ConnectionState = c.state_before;
    if (c.gave_up) run.GiveUpState();
    EXPECT_TRUE(run.FinishEngine()) << c.name;
    EXPECT_EQ(ConnectionState.load(), c.state_after) << c.name;
    EXPECT_TRUE(Signalled(run.ended())) << c.name;
  }
  ConnectionState = kConnectionNone;
}

TEST(LeafRunTest, AnAbandonedRunTouchesNothing) {
  LeafRun run = NewRun();
  ConnectionState = kConnectionLeaf;
  run.Abandon();
  EXPECT_FALSE(run.FinishEngine());
  EXPECT_EQ(ConnectionState.load(), kConnectionLeaf);
  EXPECT_FALSE(run.Ended());
  EXPECT_FALSE(Signalled(run.ended()));
  ConnectionState = kConnectionNone;
}

}  // namespace
