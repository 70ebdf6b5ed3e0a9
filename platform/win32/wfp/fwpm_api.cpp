// The management functions of the simulated filtering engine.
#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "convert.h"
#include "engine.h"
#include "inject.h"
#include "layer_fields.h"
#include "layers.h"
#include "win/sim/fwpm_api.h"
#include "win/sim/fwpm_guids.h"
#include "winsim/wfp_hooks.h"

using namespace winsim::wfp;

#define WINSIM_INJECTED(name) \
  if (auto injected = TakeInjectedResult(name)) return *injected

namespace {

DWORD Code(HRESULT hr) { return static_cast<DWORD>(hr); }

// The lifetime a new object gets, or the error for a persistent object in a dynamic session.
DWORD LifetimeFor(bool persistent, const SessionInfo& s, ObjectBase* obj) {
  if (persistent && s.dynamic) return Code(FWP_E_DYNAMIC_SESSION_IN_PROGRESS);
  obj->lifetime = s.dynamic    ? Lifetime::kDynamic
                  : persistent ? Lifetime::kPersistent
                               : Lifetime::kBoot;
  obj->owner = s.dynamic ? s.owner : std::string();
  return ERROR_SUCCESS;
}

// An object may only reference objects that live at least as long.
DWORD CheckLifetime(const ObjectBase& self, const ObjectBase& referenced) {
  return self.lifetime > referenced.lifetime ? Code(FWP_E_LIFETIME_MISMATCH) : ERROR_SUCCESS;
}

DWORD CheckProvider(const View& v, const ObjectBase& self) {
  if (!self.provider) return ERROR_SUCCESS;
  auto p = v.Find<Provider>(*self.provider);
  if (!p) return Code(FWP_E_PROVIDER_NOT_FOUND);
  return CheckLifetime(self, *p);
}

// Fields every object kind shares, read from the caller's structure.
template <class In>
DWORD ReadBase(const In& in, const GUID* provider, ObjectBase* out) {
  if (DWORD r = ReadDisplay(in.displayData, &out->display); r != 0) return r;
  if (DWORD r = ReadBlob(in.providerData, &out->provider_data); r != 0) return r;
  out->flags = in.flags;
  if (provider != nullptr) out->provider = *provider;
  return ERROR_SUCCESS;
}

GUID KeyOrNew(const GUID& key) { return IsZero(key) ? RandomGuid() : key; }

template <class T>
bool AnyRefersTo(const View& v, const GUID& key, bool (*refers)(const T&, const GUID&)) {
  for (const auto& obj : v.All<T>()) {
    if (refers(*obj, key)) return true;
  }
  return false;
}

bool ProviderIs(const ObjectBase& o, const GUID& key) { return o.provider && *o.provider == key; }

bool ActionHasCallout(std::uint32_t type) { return (type & FWP_ACTION_FLAG_CALLOUT) != 0; }

// An FWP_UINT8 weight names one of sixteen ranges (the four high-order bits); an empty weight is
// range 0. Windows fills the low 60 bits by a rule it does not document; here they stay 0, so
// filters of one range tie and a sorted enumeration keeps them in the order they were added.
std::uint64_t EffectiveWeight(const Value& weight) {
  switch (weight.type) {
    case FWP_UINT8:
      return weight.scalar << 60;
    case FWP_UINT64:
      return weight.scalar;
    default:
      return 0;
  }
}

template <class Rec, class Out>
DWORD GetByKey(const char* name, HANDLE engine, const GUID* key, Out** out, HRESULT not_found,
               Out* (*make)(const Rec&)) {
  WINSIM_INJECTED(name);
  if (key == nullptr || out == nullptr) return ERROR_INVALID_PARAMETER;
  return Engine::Get().Read(engine, [&](View& v) -> DWORD {
    auto rec = v.Find<Rec>(*key);
    if (!rec) return Code(not_found);
    *out = make(*rec);
    return ERROR_SUCCESS;
  });
}

// Deletes one object after checking that nothing refers to it.
template <class Rec>
DWORD DeleteByKey(const char* name, HANDLE engine, const GUID* key, HRESULT not_found,
                  bool (*in_use)(const View&, const GUID&)) {
  WINSIM_INJECTED(name);
  if (key == nullptr) return ERROR_INVALID_PARAMETER;
  return Engine::Get().Write(engine, [&](View& v, const SessionInfo&) -> DWORD {
    if (!v.Find<Rec>(*key)) return Code(not_found);
    if (in_use != nullptr && in_use(v, *key)) return Code(FWP_E_IN_USE);
    v.Erase<Rec>(*key);
    return ERROR_SUCCESS;
  });
}

bool ProviderInUse(const View& v, const GUID& key) {
  return AnyRefersTo<SubLayer>(v, key,
                               [](const SubLayer& o, const GUID& k) { return ProviderIs(o, k); }) ||
         AnyRefersTo<Callout>(v, key,
                              [](const Callout& o, const GUID& k) { return ProviderIs(o, k); }) ||
         AnyRefersTo<ProviderContext>(
             v, key, [](const ProviderContext& o, const GUID& k) { return ProviderIs(o, k); }) ||
         AnyRefersTo<Filter>(v, key,
                             [](const Filter& o, const GUID& k) { return ProviderIs(o, k); });
}
bool SubLayerInUse(const View& v, const GUID& key) {
  return AnyRefersTo<Filter>(v, key,
                             [](const Filter& f, const GUID& k) { return f.sublayer == k; });
}
bool CalloutInUse(const View& v, const GUID& key) {
  return AnyRefersTo<Filter>(v, key, [](const Filter& f, const GUID& k) {
    return ActionHasCallout(f.action_type) && f.action_key == k;
  });
}
bool ContextInUse(const View& v, const GUID& key) {
  return AnyRefersTo<Filter>(v, key, [](const Filter& f, const GUID& k) {
    return (f.flags & FWPM_FILTER_FLAG_HAS_PROVIDER_CONTEXT) != 0 && f.context_key == k;
  });
}

}  // namespace

// Sessions and transactions.

DWORD WINAPI FwpmEngineOpen0(const wchar_t* serverName, UINT32 authnService,
                             SEC_WINNT_AUTH_IDENTITY_W*, const FWPM_SESSION0* session,
                             HANDLE* engineHandle) {
  WINSIM_INJECTED("FwpmEngineOpen0");
  if (engineHandle == nullptr || serverName != nullptr) return ERROR_INVALID_PARAMETER;
  if (authnService != RPC_C_AUTHN_WINNT && authnService != RPC_C_AUTHN_DEFAULT) {
    return RPC_S_UNKNOWN_AUTHN_SERVICE;
  }
  if (session != nullptr &&
      (session->flags &
       ~static_cast<UINT32>(FWPM_SESSION_FLAG_DYNAMIC | FWPM_SESSION_FLAG_RESERVED)) != 0) {
    return Code(FWP_E_INVALID_FLAGS);
  }
  return Engine::Get().Open(session, engineHandle);
}

DWORD WINAPI FwpmEngineClose0(HANDLE engineHandle) {
  WINSIM_INJECTED("FwpmEngineClose0");
  return Engine::Get().Close(engineHandle);
}

DWORD WINAPI FwpmTransactionBegin0(HANDLE engineHandle, UINT32 flags) {
  WINSIM_INJECTED("FwpmTransactionBegin0");
  if ((flags & ~static_cast<UINT32>(FWPM_TXN_READ_ONLY)) != 0) return Code(FWP_E_INVALID_FLAGS);
  return Engine::Get().Begin(engineHandle, flags);
}

DWORD WINAPI FwpmTransactionCommit0(HANDLE engineHandle) {
  WINSIM_INJECTED("FwpmTransactionCommit0");
  return Engine::Get().Commit(engineHandle);
}

DWORD WINAPI FwpmTransactionAbort0(HANDLE engineHandle) {
  WINSIM_INJECTED("FwpmTransactionAbort0");
  return Engine::Get().Abort(engineHandle);
}

// Providers.

DWORD WINAPI FwpmProviderAdd0(HANDLE engineHandle, const FWPM_PROVIDER0* provider,
                              PSECURITY_DESCRIPTOR) {
  WINSIM_INJECTED("FwpmProviderAdd0");
  if (provider == nullptr) return ERROR_INVALID_PARAMETER;
  return Engine::Get().Write(engineHandle, [&](View& v, const SessionInfo& s) -> DWORD {
    auto rec = std::make_shared<Provider>();
    if (DWORD r = ReadBase(*provider, nullptr, rec.get()); r != 0) return r;
    if (provider->serviceName != nullptr) rec->service_name = std::wstring(provider->serviceName);
    if (DWORD r = LifetimeFor(provider->flags & FWPM_PROVIDER_FLAG_PERSISTENT, s, rec.get());
        r != 0) {
      return r;
    }
    rec->key = KeyOrNew(provider->providerKey);
    if (v.Find<Provider>(rec->key)) return Code(FWP_E_ALREADY_EXISTS);
    v.Insert<Provider>(rec);
    return ERROR_SUCCESS;
  });
}

DWORD WINAPI FwpmProviderDeleteByKey0(HANDLE engineHandle, const GUID* key) {
  return DeleteByKey<Provider>("FwpmProviderDeleteByKey0", engineHandle, key,
                               FWP_E_PROVIDER_NOT_FOUND, ProviderInUse);
}

DWORD WINAPI FwpmProviderGetByKey0(HANDLE engineHandle, const GUID* key,
                                   FWPM_PROVIDER0** provider) {
  return GetByKey<Provider, FWPM_PROVIDER0>("FwpmProviderGetByKey0", engineHandle, key, provider,
                                            FWP_E_PROVIDER_NOT_FOUND, NewProvider);
}

// Provider contexts.

DWORD WINAPI FwpmProviderContextAdd1(HANDLE engineHandle,
                                     const FWPM_PROVIDER_CONTEXT1* providerContext,
                                     PSECURITY_DESCRIPTOR, UINT64* id) {
  WINSIM_INJECTED("FwpmProviderContextAdd1");
  if (providerContext == nullptr) return ERROR_INVALID_PARAMETER;
  return Engine::Get().Write(engineHandle, [&](View& v, const SessionInfo& s) -> DWORD {
    auto rec = std::make_shared<ProviderContext>();
    if (DWORD r = ReadBase(*providerContext, providerContext->providerKey, rec.get()); r != 0) {
      return r;
    }
    // The simulated engine keeps general contexts only; IPsec policies are not modelled.
    if (providerContext->type != FWPM_GENERAL_CONTEXT) return ERROR_NOT_SUPPORTED;
    if (providerContext->dataBuffer == nullptr) return Code(FWP_E_NULL_POINTER);
    rec->type = providerContext->type;
    if (DWORD r = ReadBlob(*providerContext->dataBuffer, &rec->data); r != 0) return r;
    if (DWORD r = LifetimeFor(providerContext->flags & FWPM_PROVIDER_CONTEXT_FLAG_PERSISTENT, s,
                              rec.get());
        r != 0) {
      return r;
    }
    if (DWORD r = CheckProvider(v, *rec); r != 0) return r;
    rec->key = KeyOrNew(providerContext->providerContextKey);
    if (v.Find<ProviderContext>(rec->key)) return Code(FWP_E_ALREADY_EXISTS);
    rec->id = v.NextContextId();
    v.Insert<ProviderContext>(rec);
    if (id != nullptr) *id = rec->id;
    return ERROR_SUCCESS;
  });
}

DWORD WINAPI FwpmProviderContextDeleteByKey0(HANDLE engineHandle, const GUID* key) {
  return DeleteByKey<ProviderContext>("FwpmProviderContextDeleteByKey0", engineHandle, key,
                                      FWP_E_PROVIDER_CONTEXT_NOT_FOUND, ContextInUse);
}

DWORD WINAPI FwpmProviderContextGetByKey1(HANDLE engineHandle, const GUID* key,
                                          FWPM_PROVIDER_CONTEXT1** providerContext) {
  return GetByKey<ProviderContext, FWPM_PROVIDER_CONTEXT1>(
      "FwpmProviderContextGetByKey1", engineHandle, key, providerContext,
      FWP_E_PROVIDER_CONTEXT_NOT_FOUND, NewProviderContext);
}

// Sublayers.

DWORD WINAPI FwpmSubLayerAdd0(HANDLE engineHandle, const FWPM_SUBLAYER0* subLayer,
                              PSECURITY_DESCRIPTOR) {
  WINSIM_INJECTED("FwpmSubLayerAdd0");
  if (subLayer == nullptr) return ERROR_INVALID_PARAMETER;
  return Engine::Get().Write(engineHandle, [&](View& v, const SessionInfo& s) -> DWORD {
    auto rec = std::make_shared<SubLayer>();
    if (DWORD r = ReadBase(*subLayer, subLayer->providerKey, rec.get()); r != 0) return r;
    rec->weight = subLayer->weight;
    if (DWORD r = LifetimeFor(subLayer->flags & FWPM_SUBLAYER_FLAG_PERSISTENT, s, rec.get());
        r != 0) {
      return r;
    }
    if (DWORD r = CheckProvider(v, *rec); r != 0) return r;
    rec->key = KeyOrNew(subLayer->subLayerKey);
    if (v.Find<SubLayer>(rec->key) || rec->key == FWPM_SUBLAYER_UNIVERSAL) {
      return Code(FWP_E_ALREADY_EXISTS);
    }
    v.Insert<SubLayer>(rec);
    return ERROR_SUCCESS;
  });
}

DWORD WINAPI FwpmSubLayerDeleteByKey0(HANDLE engineHandle, const GUID* key) {
  return DeleteByKey<SubLayer>("FwpmSubLayerDeleteByKey0", engineHandle, key,
                               FWP_E_SUBLAYER_NOT_FOUND, SubLayerInUse);
}

DWORD WINAPI FwpmSubLayerGetByKey0(HANDLE engineHandle, const GUID* key,
                                   FWPM_SUBLAYER0** subLayer) {
  return GetByKey<SubLayer, FWPM_SUBLAYER0>("FwpmSubLayerGetByKey0", engineHandle, key, subLayer,
                                            FWP_E_SUBLAYER_NOT_FOUND, NewSubLayer);
}

// Callouts.

DWORD WINAPI FwpmCalloutAdd0(HANDLE engineHandle, const FWPM_CALLOUT0* callout,
                             PSECURITY_DESCRIPTOR, UINT32* id) {
  WINSIM_INJECTED("FwpmCalloutAdd0");
  if (callout == nullptr) return ERROR_INVALID_PARAMETER;
  return Engine::Get().Write(engineHandle, [&](View& v, const SessionInfo& s) -> DWORD {
    auto rec = std::make_shared<Callout>();
    if (DWORD r = ReadBase(*callout, callout->providerKey, rec.get()); r != 0) return r;
    if (DWORD r = LifetimeFor(callout->flags & FWPM_CALLOUT_FLAG_PERSISTENT, s, rec.get());
        r != 0) {
      return r;
    }
    if (!IsKnownLayer(callout->applicableLayer)) return Code(FWP_E_LAYER_NOT_FOUND);
    rec->layer = callout->applicableLayer;
    if (DWORD r = CheckProvider(v, *rec); r != 0) return r;
    rec->key = KeyOrNew(callout->calloutKey);
    if (v.Find<Callout>(rec->key)) return Code(FWP_E_ALREADY_EXISTS);
    rec->id = v.NextCalloutId();
    v.Insert<Callout>(rec);
    if (id != nullptr) *id = rec->id;
    return ERROR_SUCCESS;
  });
}

DWORD WINAPI FwpmCalloutDeleteByKey0(HANDLE engineHandle, const GUID* key) {
  return DeleteByKey<Callout>("FwpmCalloutDeleteByKey0", engineHandle, key, FWP_E_CALLOUT_NOT_FOUND,
                              CalloutInUse);
}

DWORD WINAPI FwpmCalloutDeleteById0(HANDLE engineHandle, UINT32 id) {
  WINSIM_INJECTED("FwpmCalloutDeleteById0");
  GUID key{};
  DWORD r = Engine::Get().Read(engineHandle, [&](View& v) -> DWORD {
    for (const auto& c : v.All<Callout>()) {
      if (c->id == id) {
        key = c->key;
        return ERROR_SUCCESS;
      }
    }
    return Code(FWP_E_CALLOUT_NOT_FOUND);
  });
  if (r != ERROR_SUCCESS) return r;
  return FwpmCalloutDeleteByKey0(engineHandle, &key);
}

DWORD WINAPI FwpmCalloutGetByKey0(HANDLE engineHandle, const GUID* key, FWPM_CALLOUT0** callout) {
  return GetByKey<Callout, FWPM_CALLOUT0>("FwpmCalloutGetByKey0", engineHandle, key, callout,
                                          FWP_E_CALLOUT_NOT_FOUND, NewCallout);
}

DWORD WINAPI FwpmCalloutCreateEnumHandle0(HANDLE engineHandle,
                                          const FWPM_CALLOUT_ENUM_TEMPLATE0* enumTemplate,
                                          HANDLE* enumHandle) {
  WINSIM_INJECTED("FwpmCalloutCreateEnumHandle0");
  if (enumHandle == nullptr) return ERROR_INVALID_PARAMETER;
  std::vector<std::shared_ptr<const Callout>> items;
  DWORD r = Engine::Get().Read(engineHandle, [&](View& v) -> DWORD {
    for (const auto& c : v.All<Callout>()) {
      if (enumTemplate != nullptr) {
        if (enumTemplate->providerKey != nullptr && !ProviderIs(*c, *enumTemplate->providerKey)) {
          continue;
        }
        if (!IsZero(enumTemplate->layerKey) && c->layer != enumTemplate->layerKey) continue;
      }
      items.push_back(c);
    }
    return ERROR_SUCCESS;
  });
  if (r != ERROR_SUCCESS) return r;
  std::sort(items.begin(), items.end(), [](const auto& a, const auto& b) { return a->id < b->id; });
  return Engine::Get().CreateCalloutEnum(engineHandle, std::move(items), enumHandle);
}

DWORD WINAPI FwpmCalloutEnum0(HANDLE engineHandle, HANDLE enumHandle, UINT32 numEntriesRequested,
                              FWPM_CALLOUT0*** entries, UINT32* numEntriesReturned) {
  WINSIM_INJECTED("FwpmCalloutEnum0");
  if (entries == nullptr || numEntriesReturned == nullptr) return ERROR_INVALID_PARAMETER;
  std::vector<std::shared_ptr<const Callout>> page;
  DWORD r = Engine::Get().NextCallouts(engineHandle, enumHandle, numEntriesRequested, &page);
  if (r != ERROR_SUCCESS) return r;
  *entries = page.empty() ? nullptr : NewCalloutArray(page);
  *numEntriesReturned = static_cast<UINT32>(page.size());
  return ERROR_SUCCESS;
}

DWORD WINAPI FwpmCalloutDestroyEnumHandle0(HANDLE engineHandle, HANDLE enumHandle) {
  WINSIM_INJECTED("FwpmCalloutDestroyEnumHandle0");
  return Engine::Get().DestroyEnum(engineHandle, enumHandle, false);
}

// Filters.

DWORD WINAPI FwpmFilterAdd0(HANDLE engineHandle, const FWPM_FILTER0* filter, PSECURITY_DESCRIPTOR,
                            UINT64* id) {
  WINSIM_INJECTED("FwpmFilterAdd0");
  if (filter == nullptr) return ERROR_INVALID_PARAMETER;
  return Engine::Get().Write(engineHandle, [&](View& v, const SessionInfo& s) -> DWORD {
    auto rec = std::make_shared<Filter>();
    if (DWORD r = ReadBase(*filter, filter->providerKey, rec.get()); r != 0) return r;
    if (DWORD r = LifetimeFor(filter->flags & FWPM_FILTER_FLAG_PERSISTENT, s, rec.get()); r != 0) {
      return r;
    }
    if (!IsKnownLayer(filter->layerKey)) return Code(FWP_E_LAYER_NOT_FOUND);
    rec->layer = filter->layerKey;
    // No sublayer named: the engine's built-in universal sublayer.
    rec->sublayer = IsZero(filter->subLayerKey) ? FWPM_SUBLAYER_UNIVERSAL : filter->subLayerKey;
    if (rec->sublayer != FWPM_SUBLAYER_UNIVERSAL) {
      auto sub = v.Find<SubLayer>(rec->sublayer);
      if (!sub) return Code(FWP_E_SUBLAYER_NOT_FOUND);
      if (DWORD r = CheckLifetime(*rec, *sub); r != 0) return r;
    }
    if (DWORD r = CheckProvider(v, *rec); r != 0) return r;

    if (DWORD r = ReadValue(filter->weight, &rec->weight); r != 0) return r;
    if (rec->weight.type != FWP_EMPTY && rec->weight.type != FWP_UINT8 &&
        rec->weight.type != FWP_UINT64) {
      return Code(FWP_E_INVALID_WEIGHT);
    }
    if (rec->weight.type == FWP_UINT8 && rec->weight.scalar > 15) return Code(FWP_E_INVALID_WEIGHT);

    if (filter->numFilterConditions > 0 && filter->filterCondition == nullptr) {
      return Code(FWP_E_NULL_POINTER);
    }
    for (UINT32 i = 0; i < filter->numFilterConditions; ++i) {
      Condition c;
      if (DWORD r = ReadCondition(filter->filterCondition[i], &c); r != 0) return r;
      if (DWORD r = CheckConditionAtLayer(rec->layer, c); r != 0) return r;
      rec->conditions.push_back(std::move(c));
    }

    const UINT32 action = filter->action.type;
    if (action != FWP_ACTION_BLOCK && action != FWP_ACTION_PERMIT &&
        action != FWP_ACTION_CALLOUT_TERMINATING && action != FWP_ACTION_CALLOUT_INSPECTION &&
        action != FWP_ACTION_CALLOUT_UNKNOWN) {
      return Code(FWP_E_INVALID_ACTION_TYPE);
    }
    rec->action_type = action;
    rec->action_key = filter->action.calloutKey;
    if (ActionHasCallout(action)) {
      auto callout = v.Find<Callout>(filter->action.calloutKey);
      if (!callout) return Code(FWP_E_CALLOUT_NOT_FOUND);
      if (callout->layer != rec->layer) return Code(FWP_E_INCOMPATIBLE_LAYER);
      if (DWORD r = CheckLifetime(*rec, *callout); r != 0) return r;
    }

    if (filter->flags & FWPM_FILTER_FLAG_HAS_PROVIDER_CONTEXT) {
      auto context = v.Find<ProviderContext>(filter->providerContextKey);
      if (!context) return Code(FWP_E_PROVIDER_CONTEXT_NOT_FOUND);
      if (DWORD r = CheckLifetime(*rec, *context); r != 0) return r;
      rec->context_key = filter->providerContextKey;
    } else {
      rec->raw_context = filter->rawContext;
    }

    rec->key = KeyOrNew(filter->filterKey);
    if (v.Find<Filter>(rec->key)) return Code(FWP_E_ALREADY_EXISTS);
    rec->id = v.NextFilterId();
    rec->effective_weight = EffectiveWeight(rec->weight);
    v.Insert<Filter>(rec);
    if (id != nullptr) *id = rec->id;
    return ERROR_SUCCESS;
  });
}

DWORD WINAPI FwpmFilterDeleteByKey0(HANDLE engineHandle, const GUID* key) {
  return DeleteByKey<Filter>("FwpmFilterDeleteByKey0", engineHandle, key, FWP_E_FILTER_NOT_FOUND,
                             nullptr);
}

DWORD WINAPI FwpmFilterDeleteById0(HANDLE engineHandle, UINT64 id) {
  WINSIM_INJECTED("FwpmFilterDeleteById0");
  return Engine::Get().Write(engineHandle, [&](View& v, const SessionInfo&) -> DWORD {
    for (const auto& f : v.All<Filter>()) {
      if (f->id == id) {
        v.Erase<Filter>(f->key);
        return ERROR_SUCCESS;
      }
    }
    return Code(FWP_E_FILTER_NOT_FOUND);
  });
}

DWORD WINAPI FwpmFilterGetByKey0(HANDLE engineHandle, const GUID* key, FWPM_FILTER0** filter) {
  return GetByKey<Filter, FWPM_FILTER0>("FwpmFilterGetByKey0", engineHandle, key, filter,
                                        FWP_E_FILTER_NOT_FOUND, NewFilter);
}

DWORD WINAPI FwpmFilterGetById0(HANDLE engineHandle, UINT64 id, FWPM_FILTER0** filter) {
  WINSIM_INJECTED("FwpmFilterGetById0");
  if (filter == nullptr) return ERROR_INVALID_PARAMETER;
  return Engine::Get().Read(engineHandle, [&](View& v) -> DWORD {
    for (const auto& f : v.All<Filter>()) {
      if (f->id == id) {
        *filter = NewFilter(*f);
        return ERROR_SUCCESS;
      }
    }
    return Code(FWP_E_FILTER_NOT_FOUND);
  });
}

DWORD WINAPI FwpmFilterCreateEnumHandle0(HANDLE engineHandle, const FWPM_FILTER_ENUM_TEMPLATE0* t,
                                         HANDLE* enumHandle) {
  WINSIM_INJECTED("FwpmFilterCreateEnumHandle0");
  if (enumHandle == nullptr) return ERROR_INVALID_PARAMETER;
  if (t != nullptr) {
    if (!IsKnownLayer(t->layerKey)) return Code(FWP_E_LAYER_NOT_FOUND);
    // Matching filters against template conditions and picking the best terminating match
    // need classification, which the simulated engine does not do.
    if (t->numFilterConditions != 0 || (t->flags & FWP_FILTER_ENUM_FLAG_BEST_TERMINATING_MATCH)) {
      return ERROR_NOT_SUPPORTED;
    }
  }
  std::vector<std::shared_ptr<const Filter>> items;
  DWORD r = Engine::Get().Read(engineHandle, [&](View& v) -> DWORD {
    for (const auto& f : v.All<Filter>()) {
      if (t != nullptr) {
        if (f->layer != t->layerKey) continue;
        if (t->providerKey != nullptr && !ProviderIs(*f, *t->providerKey)) continue;
        if ((f->flags & FWPM_FILTER_FLAG_DISABLED) &&
            !(t->flags & FWP_FILTER_ENUM_FLAG_INCLUDE_DISABLED)) {
          continue;
        }
        if ((t->flags & FWP_FILTER_ENUM_FLAG_BOOTTIME_ONLY) &&
            !(f->flags & FWPM_FILTER_FLAG_BOOTTIME)) {
          continue;
        }
        if ((f->action_type & t->actionMask) == 0) continue;
        if (t->calloutKey != nullptr &&
            (!ActionHasCallout(f->action_type) || f->action_key != *t->calloutKey)) {
          continue;
        }
        if (const auto* ct = t->providerContextTemplate; ct != nullptr) {
          if (!(f->flags & FWPM_FILTER_FLAG_HAS_PROVIDER_CONTEXT)) continue;
          auto context = v.Find<ProviderContext>(f->context_key);
          if (!context || context->type != static_cast<std::uint32_t>(ct->providerContextType)) {
            continue;
          }
          if (ct->providerKey != nullptr && !ProviderIs(*context, *ct->providerKey)) continue;
        }
      }
      items.push_back(f);
    }
    return ERROR_SUCCESS;
  });
  if (r != ERROR_SUCCESS) return r;
  if (t != nullptr && (t->flags & FWP_FILTER_ENUM_FLAG_SORTED)) {
    std::sort(items.begin(), items.end(), [](const auto& a, const auto& b) {
      if (a->effective_weight != b->effective_weight) {
        return a->effective_weight > b->effective_weight;
      }
      return a->id < b->id;
    });
  } else {
    std::sort(items.begin(), items.end(),
              [](const auto& a, const auto& b) { return a->id < b->id; });
  }
  return Engine::Get().CreateFilterEnum(engineHandle, std::move(items), enumHandle);
}

DWORD WINAPI FwpmFilterEnum0(HANDLE engineHandle, HANDLE enumHandle, UINT32 numEntriesRequested,
                             FWPM_FILTER0*** entries, UINT32* numEntriesReturned) {
  WINSIM_INJECTED("FwpmFilterEnum0");
  if (entries == nullptr || numEntriesReturned == nullptr) return ERROR_INVALID_PARAMETER;
  std::vector<std::shared_ptr<const Filter>> page;
  DWORD r = Engine::Get().NextFilters(engineHandle, enumHandle, numEntriesRequested, &page);
  if (r != ERROR_SUCCESS) return r;
  *entries = page.empty() ? nullptr : NewFilterArray(page);
  *numEntriesReturned = static_cast<UINT32>(page.size());
  return ERROR_SUCCESS;
}

DWORD WINAPI FwpmFilterDestroyEnumHandle0(HANDLE engineHandle, HANDLE enumHandle) {
  WINSIM_INJECTED("FwpmFilterDestroyEnumHandle0");
  return Engine::Get().DestroyEnum(engineHandle, enumHandle, true);
}

// Memory.

void WINAPI FwpmFreeMemory0(void** p) {
  if (p == nullptr || *p == nullptr) return;
  if (!ReleaseBlock(*p)) {
    // Windows corrupts its heap here; stop at the fault instead.
    std::fprintf(stderr, "FwpmFreeMemory0: %p was not handed out by the engine\n", *p);
    std::abort();
  }
  *p = nullptr;
}

// Hooks.

namespace winsim::wfp {

std::size_t OpenSessionCount() { return Engine::Get().SessionCount(); }
std::size_t OutstandingAllocations() { return BlockCount(); }
nlohmann::json DumpObjects() { return StoreToJson(Engine::Get().Snapshot(true)); }
nlohmann::json DumpMachineObjects() { return StoreToJson(Engine::Get().Snapshot(false)); }

}  // namespace winsim::wfp
