#include "leaf_run.h"

#include "connection_state/connection_state.h"

namespace Tamrel::vpn::Leaf {

LeafRun::LeafRun(EventHandle ended, EventHandle done)
    : ended_(std::move(ended)), done_(std::move(done)) {}

bool LeafRun::FinishEngine() {
  std::lock_guard<std::mutex> hold(mutex_);
  if (abandoned_) return false;
  if (owns_state_) {
    // Only our own tunnel's state is cleared; a WireGuard state is never touched.
    int expected = kConnectionLeaf;
    ConnectionState.compare_exchange_strong(expected, kConnectionNone);
    owns_state_ = false;
  }
  ended_flag_ = true;
  SetEvent(ended_.get());
  return true;
}

bool LeafRun::Ended() {
  std::lock_guard<std::mutex> hold(mutex_);
  return ended_flag_;
}

void LeafRun::SetDone() { SetEvent(done_.get()); }

void LeafRun::GiveUpState() {
  std::lock_guard<std::mutex> hold(mutex_);
  owns_state_ = false;
}

void LeafRun::Abandon() {
  std::lock_guard<std::mutex> hold(mutex_);
  abandoned_ = true;
}

}  // namespace Tamrel::vpn::Leaf
