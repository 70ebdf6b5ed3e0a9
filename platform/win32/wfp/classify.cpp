// Filter arbitration of the simulated engine, as WFP documents it ("Filter Arbitration",
// "Filter Weight Assignment"):
// - every sublayer of the layer is evaluated, from the highest sublayer weight to the lowest;
// - within a sublayer the matching filters are taken from the highest weight down; the first
//   whose action is terminating (permit, block, a terminating or unknown-kind callout) decides
//   for the sublayer; inspection callouts are passed over;
// - across sublayers a soft decision (action right kept) is overridden by the next sublayer's
//   decision: a block overrides a soft permit, a permit overrides a soft block; a hard decision
//   (FWPM_FILTER_FLAG_CLEAR_ACTION_RIGHT) is not overridden by lower sublayers;
// - no filter matched: permit.
// Where the documentation is silent, this engine answers:
// - Effective weights: an FWP_UINT8 weight k is k << 60 and the low 60 bits (which Windows
//   computes by an undocumented rule) are 0, so filters of one range tie; ties are taken in the
//   order the filters were added (filter id), or on request in the reverse order (TieOrder).
//   Sublayers of equal weight are taken in key order.
// - The built-in universal sublayer (filters added without one) has weight 0.
// - A callout's own answer is the driver's; the engine reports the callout with its provider
//   context and treats it as a hard decision of its sublayer (the redirect and DNS callouts take
//   the connection over), so lower sublayers do not change it. A callout under a hard decision
//   of a higher sublayer is not reported (its veto is not modelled).
// - Disabled filters (FWPM_FILTER_FLAG_DISABLED) take no part.
// - Traffic of no program (app_path "") offers no application id: no condition on it matches,
//   whether equal or not equal.
#include <arpa/inet.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "app_id.h"
#include "engine.h"
#include "layers.h"
#include "match.h"
#include "win/sim/fwpm_guids.h"
#include "winsim/network.h"
#include "winsim/wfp_classify.h"

namespace winsim::wfp {
namespace {

constexpr std::uint32_t kLoopbackIfType = 24;  // IF_TYPE_SOFTWARE_LOOPBACK
constexpr const char* kLayerPrefix = "FWPM_LAYER_";

bool IsV6Layer(const GUID& layer) {
  const std::string name = LayerName(layer);
  return name.size() > 3 && name.compare(name.size() - 3, 3, "_V6") == 0;
}

std::string ShortLayerName(const GUID& layer) {
  return std::string(LayerName(layer)).substr(std::strlen(kLayerPrefix));
}

Value Scalar(std::uint32_t type, std::uint64_t v) {
  Value out;
  out.type = type;
  out.scalar = v;
  return out;
}

// An address of the layer's family as the layer offers it: IPv4 as FWP_UINT32 in host order,
// IPv6 as FWP_BYTE_ARRAY16_TYPE in network order.
Value Address(const std::string& text, bool v6, const char* what) {
  if (v6) {
    Value out;
    out.type = FWP_BYTE_ARRAY16_TYPE;
    out.bytes.resize(16);
    if (::inet_pton(AF_INET6, text.c_str(), out.bytes.data()) != 1) {
      throw std::invalid_argument(std::string("not an IPv6 ") + what + ": " + text);
    }
    return out;
  }
  in_addr a{};
  if (::inet_pton(AF_INET, text.c_str(), &a) != 1) {
    throw std::invalid_argument(std::string("not an IPv4 ") + what + ": " + text);
  }
  return Scalar(FWP_UINT32, ntohl(a.s_addr));
}

bool IsLoopbackAddress(const std::string& text) {
  in_addr a{};
  if (::inet_pton(AF_INET, text.c_str(), &a) == 1) return (ntohl(a.s_addr) >> 24) == 127;
  in6_addr b{};
  return ::inet_pton(AF_INET6, text.c_str(), &b) == 1 && IN6_IS_ADDR_LOOPBACK(&b);
}

std::optional<network::Adapter> LocalInterface(const Probe& probe, bool v6, bool loopback) {
  if (probe.interface_index != 0) return network::FindAdapter(probe.interface_index);
  for (const network::Adapter& a : network::ListAdapters()) {
    if (loopback) {
      if (a.type == kLoopbackIfType) return a;
      continue;
    }
    const std::string& gateway = v6 ? a.gateway_v6 : a.gateway_v4;
    if (a.type != kLoopbackIfType && a.oper_status == 1 && !gateway.empty()) return a;
  }
  return std::nullopt;
}

FieldValues IncomingValues(const GUID& layer, const Probe& probe) {
  const bool v6 = IsV6Layer(layer);
  const bool loopback = probe.loopback || IsLoopbackAddress(probe.remote_address);
  FieldValues values;
  values[FWPM_CONDITION_IP_REMOTE_ADDRESS] = Address(probe.remote_address, v6, "remote address");

  std::uint32_t index = 0;
  std::uint64_t luid = 0;
  std::string local = probe.local_address;
  if (auto adapter = LocalInterface(probe, v6, loopback)) {
    index = adapter->index;
    luid = adapter->luid != 0 ? adapter->luid : network::DefaultLuid(adapter->type, adapter->index);
    const auto& addresses = v6 ? adapter->ipv6 : adapter->ipv4;
    if (local.empty() && !addresses.empty()) local = addresses.front().address;
  }
  if (local.empty()) local = v6 ? "::" : "0.0.0.0";
  values[FWPM_CONDITION_IP_LOCAL_ADDRESS] = Address(local, v6, "local address");
  values[FWPM_CONDITION_IP_REMOTE_PORT] = Scalar(FWP_UINT16, probe.remote_port);
  values[FWPM_CONDITION_IP_LOCAL_PORT] = Scalar(FWP_UINT16, probe.local_port);
  values[FWPM_CONDITION_IP_PROTOCOL] = Scalar(FWP_UINT8, probe.protocol);
  values[FWPM_CONDITION_IP_LOCAL_INTERFACE] = Scalar(FWP_UINT64, luid);
  values[FWPM_CONDITION_INTERFACE_INDEX] = Scalar(FWP_UINT32, index);
  values[FWPM_CONDITION_FLAGS] = Scalar(FWP_UINT32, loopback ? FWP_CONDITION_FLAG_IS_LOOPBACK : 0);
  if (!probe.app_path.empty()) {
    Value app;
    app.type = FWP_BYTE_BLOB_TYPE;
    app.bytes = AppIdForPath(probe.app_path);
    values[FWPM_CONDITION_ALE_APP_ID] = std::move(app);
  }
  return values;
}

bool Terminating(std::uint32_t action) {
  return action == FWP_ACTION_PERMIT || action == FWP_ACTION_BLOCK ||
         action == FWP_ACTION_CALLOUT_TERMINATING || action == FWP_ACTION_CALLOUT_UNKNOWN;
}

Verdict FromFilter(const Store& store, const Filter& f, const std::string& layer) {
  Verdict v;
  v.layer = layer;
  v.filter_key = f.key;
  v.filter_name = f.display.name.value_or(L"");
  v.hard = (f.flags & FWPM_FILTER_FLAG_CLEAR_ACTION_RIGHT) != 0;
  if (f.action_type == FWP_ACTION_PERMIT) {
    v.action = Verdict::Action::kPermit;
  } else if (f.action_type == FWP_ACTION_BLOCK) {
    v.action = Verdict::Action::kBlock;
  } else {
    v.action = Verdict::Action::kCallout;
    v.hard = true;
    v.callout_key = f.action_key;
    if ((f.flags & FWPM_FILTER_FLAG_HAS_PROVIDER_CONTEXT) != 0) {
      if (auto it = store.contexts.find(f.context_key); it != store.contexts.end()) {
        v.context = it->second->data;
      }
    }
  }
  return v;
}

std::uint16_t SublayerWeight(const Store& store, const GUID& key) {
  auto it = store.sublayers.find(key);
  return it != store.sublayers.end() ? it->second->weight : 0;
}

Verdict Arbitrate(const Store& store, const GUID& layer, const FieldValues& values, TieOrder ties) {
  const std::string name = ShortLayerName(layer);
  // The layer's enabled filters by sublayer, each sublayer's filters from the highest weight.
  std::map<GUID, std::vector<const Filter*>, GuidLess> by_sublayer;
  for (const auto& [key, f] : store.filters) {
    if (f->layer == layer && (f->flags & FWPM_FILTER_FLAG_DISABLED) == 0) {
      by_sublayer[f->sublayer].push_back(f.get());
    }
  }
  std::vector<std::pair<GUID, std::vector<const Filter*>>> sublayers(by_sublayer.begin(),
                                                                     by_sublayer.end());
  std::stable_sort(sublayers.begin(), sublayers.end(), [&](const auto& a, const auto& b) {
    return SublayerWeight(store, a.first) > SublayerWeight(store, b.first);
  });

  std::optional<Verdict> decided;
  for (auto& [sublayer, filters] : sublayers) {
    std::sort(filters.begin(), filters.end(), [ties](const Filter* a, const Filter* b) {
      if (a->effective_weight != b->effective_weight) {
        return a->effective_weight > b->effective_weight;
      }
      return ties == TieOrder::kFirstAdded ? a->id < b->id : a->id > b->id;
    });
    const Filter* winner = nullptr;
    for (const Filter* f : filters) {
      if (Terminating(f->action_type) && FilterMatches(*f, values)) {
        winner = f;
        break;
      }
    }
    if (winner == nullptr) continue;
    Verdict v = FromFilter(store, *winner, name);
    if (!decided) {
      decided = std::move(v);
    } else if (!decided->hard) {
      // A soft permit followed by a soft permit keeps the first as the deciding filter.
      const bool same_soft_permit = decided->action == Verdict::Action::kPermit &&
                                    v.action == Verdict::Action::kPermit && !v.hard;
      if (!same_soft_permit) decided = std::move(v);
    }
  }
  if (decided) return *decided;
  Verdict none;
  none.layer = name;
  return none;
}

std::string V4Text(const std::vector<std::uint8_t>& network_order) {
  char text[INET_ADDRSTRLEN] = {};
  ::inet_ntop(AF_INET, network_order.data(), text, sizeof text);
  return text;
}

bool IsRemoteV6(const std::string& text) {
  in6_addr b{};
  return ::inet_pton(AF_INET6, text.c_str(), &b) == 1;
}

}  // namespace

const char* ActionName(Verdict::Action action) {
  switch (action) {
    case Verdict::Action::kPermit:
      return "permit";
    case Verdict::Action::kBlock:
      return "block";
    case Verdict::Action::kCallout:
      return "callout";
  }
  return "?";
}

const GUID* FindLayer(const std::string& name) {
  if (const GUID* g = LayerByName(name.c_str())) return g;
  return LayerByName((kLayerPrefix + name).c_str());
}

Verdict Classify(const GUID& layer_key, const Probe& probe, TieOrder ties) {
  if (!IsKnownLayer(layer_key)) throw std::invalid_argument("unknown layer");
  const FieldValues values = IncomingValues(layer_key, probe);
  const Store store = Engine::Get().Snapshot(true);
  return Arbitrate(store, layer_key, values, ties);
}

ConnectionOutcome ClassifyConnection(const Probe& probe, TieOrder ties) {
  const bool v6 = IsRemoteV6(probe.remote_address);
  const GUID* layers[] = {
      v6 ? &FWPM_LAYER_ALE_BIND_REDIRECT_V6 : &FWPM_LAYER_ALE_BIND_REDIRECT_V4,
      v6 ? &FWPM_LAYER_ALE_CONNECT_REDIRECT_V6 : &FWPM_LAYER_ALE_CONNECT_REDIRECT_V4,
      v6 ? &FWPM_LAYER_ALE_AUTH_CONNECT_V6 : &FWPM_LAYER_ALE_AUTH_CONNECT_V4,
      v6 ? &FWPM_LAYER_OUTBOUND_IPPACKET_V6 : &FWPM_LAYER_OUTBOUND_IPPACKET_V4,
  };
  const Store store = Engine::Get().Snapshot(true);
  ConnectionOutcome out;
  out.permitted = true;
  for (std::size_t i = 0; i < std::size(layers); ++i) {
    Verdict v = Arbitrate(store, *layers[i], IncomingValues(*layers[i], probe), ties);
    if (v.action == Verdict::Action::kBlock) out.permitted = false;
    const bool redirect_layer = i < 2;
    if (v.action == Verdict::Action::kCallout) {
      if (redirect_layer && v.context.size() == 4 && !out.redirected_to) {
        out.redirected_to = V4Text(v.context);
      }
      if (i == 3) out.dns_callout = true;
    }
    out.verdicts.push_back(std::move(v));
  }
  return out;
}

}  // namespace winsim::wfp
