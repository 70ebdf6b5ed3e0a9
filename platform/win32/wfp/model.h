// The filtering engine's objects as the simulated engine keeps them: plain C++ records holding
// every field the engine was given (conditions and actions included), so that lookups,
// enumerations and a later classification can all work from the same state.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <type_traits>
#include <vector>

#include <nlohmann/json.hpp>

#include "win/sim/fwpm_types.h"

namespace winsim::wfp {

using Bytes = std::vector<std::uint8_t>;

struct GuidLess {
  bool operator()(const GUID& a, const GUID& b) const;
};
bool IsZero(const GUID& g);
std::string GuidText(const GUID& g);  // "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}"
std::optional<GUID> ParseGuid(const std::string& text);
// A random version-4 GUID.
GUID RandomGuid();

// How long an object lives: with its dynamic session, until the engine restarts (added without
// the persistent flag in a plain session), or until deleted.
enum class Lifetime { kDynamic = 0, kBoot = 1, kPersistent = 2 };
const char* LifetimeName(Lifetime l);

struct Display {
  std::optional<std::wstring> name;
  std::optional<std::wstring> description;
};

// FWP_VALUE0 / FWP_CONDITION_VALUE0 with what its pointers pointed at.
struct Value {
  std::uint32_t type = 0;    // FWP_DATA_TYPE
  std::uint64_t scalar = 0;  // integers (sign-extended), float/double bit patterns
  Bytes bytes;               // arrays, blobs, SIDs, descriptors, address-and-mask forms
  std::wstring text;         // FWP_UNICODE_STRING_TYPE
  std::vector<Value> range;  // FWP_RANGE_TYPE: low, high
};

struct Condition {
  GUID field{};
  std::uint32_t match = 0;  // FWP_MATCH_TYPE
  Value value;
};

struct ObjectBase {
  GUID key{};
  Display display;
  std::uint32_t flags = 0;
  std::optional<GUID> provider;
  Bytes provider_data;
  Lifetime lifetime = Lifetime::kPersistent;
  // Owning dynamic session ("pid:start:session"), empty otherwise.
  std::string owner;
};

struct Provider : ObjectBase {
  std::optional<std::wstring> service_name;
};

struct SubLayer : ObjectBase {
  std::uint16_t weight = 0;
};

struct Callout : ObjectBase {
  GUID layer{};
  std::uint32_t id = 0;
};

struct ProviderContext : ObjectBase {
  std::uint32_t type = 0;  // FWPM_PROVIDER_CONTEXT_TYPE
  Bytes data;              // general contexts: the data buffer
  std::uint64_t id = 0;
};

struct Filter : ObjectBase {
  GUID layer{};
  GUID sublayer{};
  Value weight;  // as given: FWP_EMPTY, FWP_UINT8 or FWP_UINT64
  std::vector<Condition> conditions;
  std::uint32_t action_type = 0;
  GUID action_key{};  // filter type or callout key
  std::uint64_t raw_context = 0;
  GUID context_key{};  // with FWPM_FILTER_FLAG_HAS_PROVIDER_CONTEXT
  std::uint64_t id = 0;
  std::uint64_t effective_weight = 0;
};

template <class T>
using Table = std::map<GUID, std::shared_ptr<const T>, GuidLess>;

// One set of objects. Records are shared and immutable, so copying a store (a transaction's
// working copy) is cheap.
struct Store {
  Table<Provider> providers;
  Table<SubLayer> sublayers;
  Table<Callout> callouts;
  Table<ProviderContext> contexts;
  Table<Filter> filters;

  bool Empty() const;
};

template <class T>
Table<T>& TableOf(Store& s) {
  if constexpr (std::is_same_v<T, Provider>) return s.providers;
  if constexpr (std::is_same_v<T, SubLayer>) return s.sublayers;
  if constexpr (std::is_same_v<T, Callout>) return s.callouts;
  if constexpr (std::is_same_v<T, ProviderContext>) return s.contexts;
  if constexpr (std::is_same_v<T, Filter>) return s.filters;
}
template <class T>
const Table<T>& TableOf(const Store& s) {
  return TableOf<T>(const_cast<Store&>(s));
}
// Calls fn on each entry's record pointer, of every kind.
template <class F>
void ForEachEdit(Store& s, F&& fn) {
  for (auto& entry : s.providers) fn(entry.second);
  for (auto& entry : s.sublayers) fn(entry.second);
  for (auto& entry : s.callouts) fn(entry.second);
  for (auto& entry : s.contexts) fn(entry.second);
  for (auto& entry : s.filters) fn(entry.second);
}

// Machine-wide state kept in the "wfp" document: every object, dynamic ones with their owner,
// the open dynamic sessions, and the id counters.
struct MachineState {
  Store objects;
  std::set<std::string> dynamic_sessions;  // owner keys of open dynamic sessions
  std::uint64_t next_filter_id = 1;
  std::uint32_t next_callout_id = 1;
  std::uint64_t next_context_id = 1;
};

// Drops dynamic objects whose session is not open; false when nothing was dropped.
bool DropOrphans(MachineState* state);

// One change set as a transaction leaves it: per key the object it put, or null where it erased
// one; the dynamic sessions it opened (true) or closed (false); whether it used an id counter.
struct Changes {
  Store edits;
  std::map<std::string, bool> sessions;
  bool counters = false;

  bool Empty() const { return edits.Empty() && sessions.empty() && !counters; }
};

// Puts, erases and sessions of a change set onto a state (counters are the caller's).
void Apply(const Changes& changes, MachineState* state);
// Records a session opened.
void OpenSession(const std::string& owner, MachineState* state, Changes* changes);
// Records a session closed and erases its dynamic objects.
void CloseSession(const std::string& owner, MachineState* state, Changes* changes);

// A change set as one journal record (JSON text, one line), with the counters of `after` when it
// used them; applying a record sets what it names, so replaying records already applied changes
// nothing.
std::string RecordText(const Changes& changes, const MachineState& after);
void ApplyRecord(const nlohmann::json& record, MachineState* state);

nlohmann::json ToJson(const MachineState& state);
MachineState MachineStateFromJson(const nlohmann::json& doc);
// One store as the dump hooks show it.
nlohmann::json StoreToJson(const Store& store);

}  // namespace winsim::wfp
