#include "model.h"

#include <cstdio>
#include <cstring>

#include "json_text.h"
#include "layers.h"
#include "text.h"

namespace winsim::wfp {
using nlohmann::json;

bool GuidLess::operator()(const GUID& a, const GUID& b) const {
  if (a.Data1 != b.Data1) return a.Data1 < b.Data1;
  if (a.Data2 != b.Data2) return a.Data2 < b.Data2;
  if (a.Data3 != b.Data3) return a.Data3 < b.Data3;
  return std::memcmp(a.Data4, b.Data4, sizeof a.Data4) < 0;
}

bool IsZero(const GUID& g) { return g == GUID{}; }

std::string GuidText(const GUID& g) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                static_cast<unsigned>(g.Data1), g.Data2, g.Data3, g.Data4[0], g.Data4[1],
                g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
  return buf;
}

std::optional<GUID> ParseGuid(const std::string& text) {
  unsigned d1 = 0, d2 = 0, d3 = 0, b[8] = {};
  int used = 0;
  if (std::sscanf(text.c_str(), "{%8x-%4x-%4x-%2x%2x-%2x%2x%2x%2x%2x%2x}%n", &d1, &d2, &d3, &b[0],
                  &b[1], &b[2], &b[3], &b[4], &b[5], &b[6], &b[7], &used) != 11 ||
      used != 38 || text.size() != 38) {
    return std::nullopt;
  }
  GUID g{d1, static_cast<std::uint16_t>(d2), static_cast<std::uint16_t>(d3), {}};
  for (int i = 0; i < 8; ++i) g.Data4[i] = static_cast<std::uint8_t>(b[i]);
  return g;
}

const char* LifetimeName(Lifetime l) {
  switch (l) {
    case Lifetime::kDynamic:
      return "dynamic";
    case Lifetime::kBoot:
      return "boot";
    case Lifetime::kPersistent:
      return "persistent";
  }
  return "persistent";
}

bool Store::Empty() const {
  return providers.empty() && sublayers.empty() && callouts.empty() && contexts.empty() &&
         filters.empty();
}

namespace {

void WriteOptText(JsonText& out, const std::optional<std::wstring>& t) {
  if (t) {
    out.String(Utf8(*t));
  } else {
    out.Null();
  }
}
std::optional<std::wstring> OptText(const json& j) {
  if (!j.is_string()) return std::nullopt;
  return Wide(j.get<std::string>());
}
std::optional<GUID> OptGuid(const json& j) {
  if (!j.is_string()) return std::nullopt;
  return ParseGuid(j.get<std::string>());
}
GUID Guid(const json& j) { return OptGuid(j).value_or(GUID{}); }

void WriteValue(JsonText& out, const Value& v) {
  out.BeginObject().Key("type").Number(v.type);
  if (v.scalar != 0) out.Key("scalar").Number(v.scalar);
  if (!v.bytes.empty()) out.Key("bytes").String(Hex(v.bytes));
  if (!v.text.empty()) out.Key("text").String(Utf8(v.text));
  if (!v.range.empty()) {
    out.Key("range").BeginArray();
    for (const Value& r : v.range) WriteValue(out, r);
    out.EndArray();
  }
  out.EndObject();
}

Value ValueFrom(const json& j) {
  Value v;
  v.type = j.value("type", 0u);
  v.scalar = j.value("scalar", std::uint64_t{0});
  v.bytes = FromHex(j.value("bytes", std::string()));
  v.text = Wide(j.value("text", std::string()));
  if (j.contains("range")) {
    for (const json& r : j["range"]) v.range.push_back(ValueFrom(r));
  }
  return v;
}

// The members every kind has; the object stays open for the kind's own.
void WriteBase(JsonText& out, const ObjectBase& o) {
  out.BeginObject().Key("key").String(GuidText(o.key)).Key("name");
  WriteOptText(out, o.display.name);
  out.Key("description");
  WriteOptText(out, o.display.description);
  out.Key("flags").Number(o.flags).Key("lifetime").String(LifetimeName(o.lifetime));
  if (!o.owner.empty()) out.Key("owner").String(o.owner);
  if (o.provider) out.Key("providerKey").String(GuidText(*o.provider));
  if (!o.provider_data.empty()) out.Key("providerData").String(Hex(o.provider_data));
}

void BaseFrom(const json& j, ObjectBase& o) {
  o.key = Guid(j["key"]);
  o.display.name = OptText(j.value("name", json()));
  o.display.description = OptText(j.value("description", json()));
  o.flags = j.value("flags", 0u);
  const std::string lifetime = j.value("lifetime", std::string());
  o.lifetime = lifetime == "dynamic" ? Lifetime::kDynamic
               : lifetime == "boot"  ? Lifetime::kBoot
                                     : Lifetime::kPersistent;
  o.owner = j.value("owner", std::string());
  o.provider = OptGuid(j.value("providerKey", json()));
  o.provider_data = FromHex(j.value("providerData", std::string()));
}

void WriteLayer(JsonText& out, const GUID& layer) {
  const char* name = LayerName(layer);
  out.Key("layer")
      .String(GuidText(layer))
      .Key("layerName")
      .String(name != nullptr ? name : GuidText(layer));
}

void WriteObject(JsonText& out, const Provider& p) {
  WriteBase(out, p);
  out.Key("serviceName");
  WriteOptText(out, p.service_name);
  out.EndObject();
}
void WriteObject(JsonText& out, const SubLayer& s) {
  WriteBase(out, s);
  out.Key("weight").Number(s.weight).EndObject();
}
void WriteObject(JsonText& out, const Callout& c) {
  WriteBase(out, c);
  WriteLayer(out, c.layer);
  out.Key("calloutId").Number(c.id).EndObject();
}
void WriteObject(JsonText& out, const ProviderContext& c) {
  WriteBase(out, c);
  out.Key("type").Number(c.type).Key("data").String(Hex(c.data));
  out.Key("providerContextId").Number(c.id).EndObject();
}
void WriteObject(JsonText& out, const Filter& f) {
  WriteBase(out, f);
  WriteLayer(out, f.layer);
  out.Key("subLayerKey").String(GuidText(f.sublayer)).Key("weight");
  WriteValue(out, f.weight);
  out.Key("conditions").BeginArray();
  for (const Condition& c : f.conditions) {
    const char* field = ConditionFieldName(c.field);
    out.BeginObject().Key("field").String(GuidText(c.field)).Key("fieldName");
    if (field != nullptr) {
      out.String(field);
    } else {
      out.Null();
    }
    out.Key("matchType").Number(c.match).Key("value");
    WriteValue(out, c.value);
    out.EndObject();
  }
  out.EndArray();
  out.Key("actionType").Number(f.action_type).Key("actionKey").String(GuidText(f.action_key));
  if (f.flags & FWPM_FILTER_FLAG_HAS_PROVIDER_CONTEXT) {
    out.Key("providerContextKey").String(GuidText(f.context_key));
  } else {
    out.Key("rawContext").Number(f.raw_context);
  }
  out.Key("filterId").Number(f.id).Key("effectiveWeight").Number(f.effective_weight);
  out.EndObject();
}

// Documents and dumps are trees: one writer of the format serves them and the journal.
template <class T>
json ObjectJson(const T& obj) {
  JsonText out;
  WriteObject(out, obj);
  return json::parse(out.text());
}

void ReadFields(const json& j, Provider& p) {
  p.service_name = OptText(j.value("serviceName", json()));
}
void ReadFields(const json& j, SubLayer& s) { s.weight = j.value("weight", std::uint16_t{0}); }
void ReadFields(const json& j, Callout& c) {
  c.layer = Guid(j["layer"]);
  c.id = j.value("calloutId", 0u);
}
void ReadFields(const json& j, ProviderContext& c) {
  c.type = j.value("type", 0u);
  c.data = FromHex(j.value("data", std::string()));
  c.id = j.value("providerContextId", std::uint64_t{0});
}
void ReadFields(const json& j, Filter& f) {
  f.layer = Guid(j["layer"]);
  f.sublayer = Guid(j["subLayerKey"]);
  f.weight = ValueFrom(j.value("weight", json::object()));
  for (const json& c : j.value("conditions", json::array())) {
    f.conditions.push_back(
        {Guid(c["field"]), c.value("matchType", 0u), ValueFrom(c.value("value", json::object()))});
  }
  f.action_type = j.value("actionType", 0u);
  f.action_key = Guid(j.value("actionKey", json()));
  f.raw_context = j.value("rawContext", std::uint64_t{0});
  f.context_key = Guid(j.value("providerContextKey", json()));
  f.id = j.value("filterId", std::uint64_t{0});
  f.effective_weight = j.value("effectiveWeight", std::uint64_t{0});
}

template <class T>
std::shared_ptr<const T> ObjectFrom(const json& j) {
  auto obj = std::make_shared<T>();
  BaseFrom(j, *obj);
  ReadFields(j, *obj);
  return obj;
}

// Calls fn(name, table) for each kind's table, under its name in the document.
template <class S, class F>
void ForEachTable(S& store, F&& fn) {
  fn("providers", store.providers);
  fn("subLayers", store.sublayers);
  fn("callouts", store.callouts);
  fn("providerContexts", store.contexts);
  fn("filters", store.filters);
}

template <class Table>
using RecordOf = std::remove_const_t<typename Table::mapped_type::element_type>;

void ReadCounters(const json& doc, MachineState* st) {
  st->next_filter_id = doc.value("nextFilterId", st->next_filter_id);
  st->next_callout_id = doc.value("nextCalloutId", st->next_callout_id);
  st->next_context_id = doc.value("nextProviderContextId", st->next_context_id);
}

void WriteCounters(const MachineState& st, json* doc) {
  (*doc)["nextFilterId"] = st.next_filter_id;
  (*doc)["nextCalloutId"] = st.next_callout_id;
  (*doc)["nextProviderContextId"] = st.next_context_id;
}

void WriteCounters(const MachineState& st, JsonText& out) {
  out.Key("nextFilterId").Number(st.next_filter_id);
  out.Key("nextCalloutId").Number(st.next_callout_id);
  out.Key("nextProviderContextId").Number(st.next_context_id);
}

std::vector<std::string> Strings(const json& doc, const char* name) {
  std::vector<std::string> out;
  if (auto it = doc.find(name); it != doc.end() && it->is_array()) {
    for (const json& k : *it) {
      if (k.is_string()) out.push_back(k.get<std::string>());
    }
  }
  return out;
}

}  // namespace

json StoreToJson(const Store& s) {
  json j = json::object();
  ForEachTable(s, [&](const char* name, const auto& table) {
    json arr = json::array();
    for (const auto& [key, obj] : table) arr.push_back(ObjectJson(*obj));
    j[name] = std::move(arr);
  });
  return j;
}

bool DropOrphans(MachineState* state) {
  auto orphan = [&](const auto& entry) {
    return entry.second->lifetime == Lifetime::kDynamic &&
           !state->dynamic_sessions.contains(entry.second->owner);
  };
  Store& s = state->objects;
  return (std::erase_if(s.filters, orphan) + std::erase_if(s.contexts, orphan) +
          std::erase_if(s.callouts, orphan) + std::erase_if(s.sublayers, orphan) +
          std::erase_if(s.providers, orphan)) != 0;
}

json ToJson(const MachineState& state) {
  json j = StoreToJson(state.objects);
  j["dynamicSessions"] = state.dynamic_sessions;
  WriteCounters(state, &j);
  return j;
}

MachineState MachineStateFromJson(const json& doc) {
  MachineState st;
  ReadCounters(doc, &st);
  for (std::string& owner : Strings(doc, "dynamicSessions")) {
    st.dynamic_sessions.insert(std::move(owner));
  }
  ForEachTable(st.objects, [&](const char* name, auto& table) {
    using T = RecordOf<std::remove_reference_t<decltype(table)>>;
    if (auto it = doc.find(name); it != doc.end() && it->is_array()) {
      for (const json& j : *it) {
        auto obj = ObjectFrom<T>(j);
        table[obj->key] = std::move(obj);
      }
    }
  });
  return st;
}

void Apply(const Changes& changes, MachineState* state) {
  ForEachTable(changes.edits, [&](const char*, const auto& edits) {
    using T = RecordOf<std::remove_cvref_t<decltype(edits)>>;
    auto& table = TableOf<T>(state->objects);
    for (const auto& [key, obj] : edits) {
      if (obj) {
        table[key] = obj;
      } else {
        table.erase(key);
      }
    }
  });
  for (const auto& [owner, open] : changes.sessions) {
    if (open) {
      state->dynamic_sessions.insert(owner);
    } else {
      state->dynamic_sessions.erase(owner);
    }
  }
}

void OpenSession(const std::string& owner, MachineState* state, Changes* changes) {
  state->dynamic_sessions.insert(owner);
  changes->sessions[owner] = true;
}

void CloseSession(const std::string& owner, MachineState* state, Changes* changes) {
  state->dynamic_sessions.erase(owner);
  changes->sessions[owner] = false;
  Store& edits = changes->edits;
  auto drop = [&](auto& table, auto& erased) {
    std::erase_if(table, [&](const auto& entry) {
      const bool mine =
          entry.second->lifetime == Lifetime::kDynamic && entry.second->owner == owner;
      if (mine) erased[entry.first] = nullptr;
      return mine;
    });
  };
  drop(state->objects.providers, edits.providers);
  drop(state->objects.sublayers, edits.sublayers);
  drop(state->objects.callouts, edits.callouts);
  drop(state->objects.contexts, edits.contexts);
  drop(state->objects.filters, edits.filters);
}

std::string RecordText(const Changes& changes, const MachineState& after) {
  JsonText out;
  out.BeginObject();
  // "put" and "erase" each list, per kind, the objects put / the keys erased.
  for (const bool put : {true, false}) {
    bool open = false;
    ForEachTable(changes.edits, [&](const char* name, const auto& edits) {
      bool listed = false;
      for (const auto& [key, obj] : edits) {
        if (static_cast<bool>(obj) != put) continue;
        if (!open) out.Key(put ? "put" : "erase").BeginObject();
        if (!listed) out.Key(name).BeginArray();
        open = listed = true;
        if (put) {
          WriteObject(out, *obj);
        } else {
          out.String(GuidText(key));
        }
      }
      if (listed) out.EndArray();
    });
    if (open) out.EndObject();
  }
  for (const bool opened : {true, false}) {
    bool listed = false;
    for (const auto& [owner, open] : changes.sessions) {
      if (open != opened) continue;
      if (!listed) out.Key(opened ? "opened" : "closed").BeginArray();
      listed = true;
      out.String(owner);
    }
    if (listed) out.EndArray();
  }
  if (changes.counters) WriteCounters(after, out);
  out.EndObject();
  return out.text();
}

void ApplyRecord(const json& record, MachineState* state) {
  const json none = json::object();
  const json& put = record.contains("put") ? record["put"] : none;
  const json& erase = record.contains("erase") ? record["erase"] : none;
  ForEachTable(state->objects, [&](const char* name, auto& table) {
    using T = RecordOf<std::remove_reference_t<decltype(table)>>;
    for (const std::string& key : Strings(erase, name)) {
      if (auto g = ParseGuid(key)) table.erase(*g);
    }
    if (auto it = put.find(name); it != put.end() && it->is_array()) {
      for (const json& j : *it) {
        auto obj = ObjectFrom<T>(j);
        table[obj->key] = std::move(obj);
      }
    }
  });
  for (std::string& owner : Strings(record, "opened")) {
    state->dynamic_sessions.insert(std::move(owner));
  }
  for (const std::string& owner : Strings(record, "closed")) state->dynamic_sessions.erase(owner);
  ReadCounters(record, state);
}

}  // namespace winsim::wfp
