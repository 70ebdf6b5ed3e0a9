#include "model.h"

#include <cstdio>
#include <cstring>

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

json OptText(const std::optional<std::wstring>& t) { return t ? json(Utf8(*t)) : json(nullptr); }
std::optional<std::wstring> OptText(const json& j) {
  if (!j.is_string()) return std::nullopt;
  return Wide(j.get<std::string>());
}
std::optional<GUID> OptGuid(const json& j) {
  if (!j.is_string()) return std::nullopt;
  return ParseGuid(j.get<std::string>());
}
GUID Guid(const json& j) { return OptGuid(j).value_or(GUID{}); }

json ValueJson(const Value& v) {
  json j = {{"type", v.type}};
  if (v.scalar != 0) j["scalar"] = v.scalar;
  if (!v.bytes.empty()) j["bytes"] = Hex(v.bytes);
  if (!v.text.empty()) j["text"] = Utf8(v.text);
  if (!v.range.empty()) {
    j["range"] = json::array();
    for (const Value& r : v.range) j["range"].push_back(ValueJson(r));
  }
  return j;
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

json BaseJson(const ObjectBase& o) {
  json j = {{"key", GuidText(o.key)},
            {"name", OptText(o.display.name)},
            {"description", OptText(o.display.description)},
            {"flags", o.flags},
            {"lifetime", LifetimeName(o.lifetime)}};
  if (!o.owner.empty()) j["owner"] = o.owner;
  if (o.provider) j["providerKey"] = GuidText(*o.provider);
  if (!o.provider_data.empty()) j["providerData"] = Hex(o.provider_data);
  return j;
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

json LayerJson(const GUID& layer) {
  const char* name = LayerName(layer);
  return name != nullptr ? json(name) : json(GuidText(layer));
}

json ProviderJson(const Provider& p) {
  json j = BaseJson(p);
  j["serviceName"] = OptText(p.service_name);
  return j;
}
json SubLayerJson(const SubLayer& s) {
  json j = BaseJson(s);
  j["weight"] = s.weight;
  return j;
}
json CalloutJson(const Callout& c) {
  json j = BaseJson(c);
  j["layer"] = GuidText(c.layer);
  j["layerName"] = LayerJson(c.layer);
  j["calloutId"] = c.id;
  return j;
}
json ContextJson(const ProviderContext& c) {
  json j = BaseJson(c);
  j["type"] = c.type;
  j["data"] = Hex(c.data);
  j["providerContextId"] = c.id;
  return j;
}
json FilterJson(const Filter& f) {
  json j = BaseJson(f);
  j["layer"] = GuidText(f.layer);
  j["layerName"] = LayerJson(f.layer);
  j["subLayerKey"] = GuidText(f.sublayer);
  j["weight"] = ValueJson(f.weight);
  j["conditions"] = json::array();
  for (const Condition& c : f.conditions) {
    const char* field = ConditionFieldName(c.field);
    j["conditions"].push_back({{"field", GuidText(c.field)},
                               {"fieldName", field != nullptr ? json(field) : json(nullptr)},
                               {"matchType", c.match},
                               {"value", ValueJson(c.value)}});
  }
  j["actionType"] = f.action_type;
  j["actionKey"] = GuidText(f.action_key);
  if (f.flags & FWPM_FILTER_FLAG_HAS_PROVIDER_CONTEXT) {
    j["providerContextKey"] = GuidText(f.context_key);
  } else {
    j["rawContext"] = f.raw_context;
  }
  j["filterId"] = f.id;
  j["effectiveWeight"] = f.effective_weight;
  return j;
}

template <class T, class F>
json TableJson(const Table<T>& table, F convert) {
  json arr = json::array();
  for (const auto& [key, obj] : table) arr.push_back(convert(*obj));
  return arr;
}

}  // namespace

json StoreToJson(const Store& s) {
  return {{"providers", TableJson(s.providers, ProviderJson)},
          {"subLayers", TableJson(s.sublayers, SubLayerJson)},
          {"callouts", TableJson(s.callouts, CalloutJson)},
          {"providerContexts", TableJson(s.contexts, ContextJson)},
          {"filters", TableJson(s.filters, FilterJson)}};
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
  j["nextFilterId"] = state.next_filter_id;
  j["nextCalloutId"] = state.next_callout_id;
  j["nextProviderContextId"] = state.next_context_id;
  return j;
}

MachineState MachineStateFromJson(const json& doc) {
  MachineState st;
  st.next_filter_id = doc.value("nextFilterId", std::uint64_t{1});
  st.next_callout_id = doc.value("nextCalloutId", 1u);
  st.next_context_id = doc.value("nextProviderContextId", std::uint64_t{1});
  if (auto it = doc.find("dynamicSessions"); it != doc.end() && it->is_array()) {
    for (const json& k : *it) {
      if (k.is_string()) st.dynamic_sessions.insert(k.get<std::string>());
    }
  }
  auto each = [&](const char* name, auto fn) {
    if (auto it = doc.find(name); it != doc.end() && it->is_array()) {
      for (const json& j : *it) fn(j);
    }
  };
  each("providers", [&](const json& j) {
    auto p = std::make_shared<Provider>();
    BaseFrom(j, *p);
    p->service_name = OptText(j.value("serviceName", json()));
    st.objects.providers[p->key] = p;
  });
  each("subLayers", [&](const json& j) {
    auto s = std::make_shared<SubLayer>();
    BaseFrom(j, *s);
    s->weight = j.value("weight", std::uint16_t{0});
    st.objects.sublayers[s->key] = s;
  });
  each("callouts", [&](const json& j) {
    auto c = std::make_shared<Callout>();
    BaseFrom(j, *c);
    c->layer = Guid(j["layer"]);
    c->id = j.value("calloutId", 0u);
    st.objects.callouts[c->key] = c;
  });
  each("providerContexts", [&](const json& j) {
    auto c = std::make_shared<ProviderContext>();
    BaseFrom(j, *c);
    c->type = j.value("type", 0u);
    c->data = FromHex(j.value("data", std::string()));
    c->id = j.value("providerContextId", std::uint64_t{0});
    st.objects.contexts[c->key] = c;
  });
  each("filters", [&](const json& j) {
    auto f = std::make_shared<Filter>();
    BaseFrom(j, *f);
    f->layer = Guid(j["layer"]);
    f->sublayer = Guid(j["subLayerKey"]);
    f->weight = ValueFrom(j.value("weight", json::object()));
    for (const json& c : j.value("conditions", json::array())) {
      f->conditions.push_back({Guid(c["field"]), c.value("matchType", 0u),
                               ValueFrom(c.value("value", json::object()))});
    }
    f->action_type = j.value("actionType", 0u);
    f->action_key = Guid(j.value("actionKey", json()));
    f->raw_context = j.value("rawContext", std::uint64_t{0});
    f->context_key = Guid(j.value("providerContextKey", json()));
    f->id = j.value("filterId", std::uint64_t{0});
    f->effective_weight = j.value("effectiveWeight", std::uint64_t{0});
    st.objects.filters[f->key] = f;
  });
  return st;
}

}  // namespace winsim::wfp
