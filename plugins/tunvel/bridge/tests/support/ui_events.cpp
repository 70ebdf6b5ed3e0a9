#include <mutex>

#include "bridge_testing.h"

namespace orvane_srv::testing {
namespace {

struct Recorded {
  std::mutex mutex;
  std::vector<PingEvent> pings;
  std::vector<std::string> disconnects;
};

Recorded& Events() {
  static Recorded* events = new Recorded;
  return *events;
}

int OnPing(const char* id, int ping) {
  std::lock_guard lock(Events().mutex);
  Events().pings.push_back({id, ping});
  return 1;
}

int OnDisconnect(const char* session_id) {
  std::lock_guard lock(Events().mutex);
  Events().disconnects.emplace_back(session_id);
  return 1;
}

}  // namespace

void UiEvents::Install(const BridgeExports& bridge) {
  bridge.RegisterCb(ORVANE_SRV_CB_PING_RESULT, reinterpret_cast<void*>(&OnPing));
  bridge.RegisterCb(ORVANE_SRV_CB_VPN_DISCONNECT, reinterpret_cast<void*>(&OnDisconnect));
  Clear();
}

void UiEvents::Clear() {
  std::lock_guard lock(Events().mutex);
  Events().pings.clear();
  Events().disconnects.clear();
}

std::vector<PingEvent> UiEvents::Pings() {
  std::lock_guard lock(Events().mutex);
  return Events().pings;
}

std::vector<std::string> UiEvents::Disconnects() {
  std::lock_guard lock(Events().mutex);
  return Events().disconnects;
}

}  // namespace orvane_srv::testing
