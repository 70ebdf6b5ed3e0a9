#include "iphlp/network_store.h"

#include <pthread.h>

#include <algorithm>
#include <exception>

#include <nlohmann/json.hpp>

#include "iphlp/network_json.h"
#include "winsim/machine.h"

namespace winsim::network {
namespace {

using nlohmann::json;

// The document keeps the name every machine document has; its lock is the one it always had.
constexpr journal::FileNames kFiles = {"network.json", "network.json.lock", "network.journal",
                                       "network", 1024 * 1024};

json RouteIdentity(const Route& r) {
  return {{"destination", r.destination},
          {"mask", r.mask},
          {"nextHop", r.next_hop},
          {"ifIndex", r.if_index}};
}

bool SameIdentity(const Route& r, const Route& other) {
  return r.if_index == other.if_index && r.destination == other.destination &&
         r.mask == other.mask && r.next_hop == other.next_hop;
}

void ApplyRecord(const json& record, NetworkState* state) {
  if (const auto added = record.find("add"); added != record.end()) {
    state->routes.push_back(RouteFrom(*added));
    state->rows.push_back(RowOf(state->routes.back()));
  } else if (const auto deleted = record.find("delete"); deleted != record.end()) {
    const Route identity = RouteFrom(*deleted);
    const auto it = std::find_if(state->routes.begin(), state->routes.end(),
                                 [&](const Route& r) { return SameIdentity(r, identity); });
    if (it != state->routes.end()) {
      state->rows.erase(state->rows.begin() + (it - state->routes.begin()));
      state->routes.erase(it);
    }
  }
}

std::vector<MIB_IPFORWARDROW> RowsOf(const std::vector<Route>& routes) {
  std::vector<MIB_IPFORWARDROW> rows;
  rows.reserve(routes.size());
  for (const Route& r : routes) rows.push_back(RowOf(r));
  return rows;
}

// A document with no adapter list (or table) yet has the defaults; an empty list is a machine
// whose adapters (or routes) were all removed.
NetworkState StateFrom(const json& doc) {
  NetworkState state;
  const auto adapters = doc.find("adapters");
  if (adapters == doc.end() || adapters->is_null()) {
    state.adapters = DefaultAdapters();
  } else if (adapters->is_array()) {
    for (const json& j : *adapters) state.adapters.push_back(AdapterFrom(j));
  }
  const auto routes = doc.find("routes");
  if (routes == doc.end() || routes->is_null()) {
    state.routes = DefaultRoutes();
  } else if (routes->is_array()) {
    for (const json& j : *routes) state.routes.push_back(RouteFrom(j));
  }
  state.rows = RowsOf(state.routes);
  return state;
}

}  // namespace

NetworkStore& NetworkStore::Get() {
  // Never destroyed: other statics may still reach the network at process exit. A child forked
  // while another thread held it gets it unlocked; its copy stays good, as every lock checks it,
  // but the lock file's description is the parent's, so the child opens its own.
  static NetworkStore* store = [] {
    ::pthread_atfork([] { Get().mutex_.lock(); }, [] { Get().mutex_.unlock(); },
                     [] {
                       NetworkStore& self = Get();
                       self.files_.DropLockAfterFork();
                       self.mutex_.unlock();
                     });
    return new NetworkStore();
  }();
  return *store;
}

NetworkStore::NetworkStore() : files_(kFiles, *this) {}

NetworkStore::Locked::Locked(NetworkStore& store)
    : store_(store), in_process_(store.mutex_), unwinding_(std::uncaught_exceptions()) {
  store_.files_.LockAndRefresh(StateDir());
}

NetworkStore::Reading NetworkStore::Read() {
  std::unique_lock in_process(mutex_);
  const std::filesystem::path dir = StateDir();
  if (!files_.Current(dir)) {
    files_.LockAndRefresh(dir);
    files_.Unlock();
  }
  return Reading(*this, std::move(in_process));
}

// A holder that left by an exception, or edited without rewriting, may have changed the state
// without recording it: read it all again next time.
NetworkStore::Locked::~Locked() {
  if (edited_ || std::uncaught_exceptions() > unwinding_) store_.files_.Forget();
  store_.files_.Unlock();
}

void NetworkStore::Locked::AddRoute(const Route& route) {
  store_.state_.routes.push_back(route);
  store_.state_.rows.push_back(RowOf(route));
  store_.files_.Append(json{{"add", RouteJson(route)}}.dump() + "\n");
}

void NetworkStore::Locked::DeleteRoute(std::size_t position) {
  const Route route = store_.state_.routes.at(position);
  const auto at = static_cast<std::ptrdiff_t>(position);
  store_.state_.routes.erase(store_.state_.routes.begin() + at);
  store_.state_.rows.erase(store_.state_.rows.begin() + at);
  store_.files_.Append(json{{"delete", RouteIdentity(route)}}.dump() + "\n");
}

NetworkState& NetworkStore::Locked::Edit() {
  edited_ = true;
  return store_.state_;
}

void NetworkStore::Locked::Rewrite() {
  store_.state_.rows = RowsOf(store_.state_.routes);
  store_.files_.Rewrite();
  edited_ = false;
}

void NetworkStore::Load(const json& document) { state_ = StateFrom(document); }

void NetworkStore::Apply(const json& record) { ApplyRecord(record, &state_); }

json NetworkStore::Document() const {
  json adapters = json::array();
  for (const Adapter& a : state_.adapters) adapters.push_back(AdapterJson(a));
  json routes = json::array();
  for (const Route& r : state_.routes) routes.push_back(RouteJson(r));
  return {{"adapters", std::move(adapters)}, {"routes", std::move(routes)}};
}

}  // namespace winsim::network
