#include "split_filters/split_tunnel_network_filters.h"

#include <cstdio>

#include <plog/Log.h>

#include "text/log_text.h"
#include "text/named_log.h"
#include "wfp_wrappers/transaction.h"
#include "win/iphlp.h"
#include "win/rpc.h"

namespace Tamrel::Service::SplitTunneling {
namespace {

using NetworkFilter::Transaction;

constexpr UINT32 kBindRedirectLayer = 4;     // ALE_BIND_REDIRECT_V4
constexpr UINT32 kConnectRedirectLayer = 6;  // ALE_CONNECT_REDIRECT_V4
constexpr UINT16 kSublayerWeight = 10002;

FWPM_DISPLAY_DATA0 Display(const wchar_t* name, const wchar_t* description) {
  return FWPM_DISPLAY_DATA0{const_cast<wchar_t*>(name), const_cast<wchar_t*>(description)};
}

void PrintKey(const char* format, const GUID& key) {
  wchar_t text[64] = {};
  StringFromGUID2(key, text, 64);
  std::printf(format, text);
}

// The driver binds the programs' connections to this address: 0.0.0.0 (text that is not an
// address, or no address at all) must never reach it. `*context` holds the four bytes as
// inet_pton writes them (network byte order).
bool RedirectContext(const std::string& address, UINT32* context) {
  in_addr parsed{};
  if (inet_pton(AF_INET, address.c_str(), &parsed) != 1 || parsed.s_addr == 0) return false;
  *context = parsed.s_addr;
  return true;
}

// Callouts, context and filters in one transaction; every program on each layer of `order`.
DWORD AddRedirects(NetworkFilter::Sievra& provider, NetworkFilter::SubLayer& sublayer,
                   const std::vector<std::wstring>& apps, UINT32 context,
                   const UINT32 (&order)[2]) {
  Transaction transaction(provider.engine());
  if (transaction.begun() != ERROR_SUCCESS) return transaction.begun();

  // The two callouts the driver registers functions under, connect first; each prints its line.
  struct Callout {
    const wchar_t* description;
    const GUID* key;
    UINT32 layer;
    const char* line;
    GUID added;
  };
  Callout callouts[] = {
      {L"Redirects network connections", &kConnectRedirectCalloutKey, kConnectRedirectLayer,
       "CreateConnectRedirectCallout() over\n", GUID{}},
      {L"Redirects UDP network flow", &kBindRedirectCalloutKey, kBindRedirectLayer,
       "CreateUDPRedirectCallout() over\n", GUID{}},
  };
  for (Callout& callout : callouts) {
    const FWPM_DISPLAY_DATA0 display = Display(L"Tamrel Split Tunnel callout", callout.description);
    if (const DWORD res =
            provider.CreateCallout(&display, callout.key, callout.layer, &callout.added, FALSE);
        res != ERROR_SUCCESS) {
      return res;
    }
    std::printf("%s", callout.line);
  }
  const GUID& connect_key = callouts[0].added;
  const GUID& bind_key = callouts[1].added;

  const FWPM_DISPLAY_DATA0 context_display =
      Display(L"Tamrel Split Tunnel redirect context",
              L"Instructs the callout driver where to redirect network connections");
  GUID context_key{};
  if (const DWORD res = provider.CreateProviderContext(&context_display, context, &context_key);
      res != ERROR_SUCCESS) {
    return res;
  }

  // A program whose filter fails simply has none: its connections stay where the rest go.
  const FWPM_DISPLAY_DATA0 filter =
      Display(L"Tamrel Split Tunnel redirect app", L"Redirects network connections of the app");
  for (const UINT32 layer : order) {
    const GUID* callout_key = layer == kBindRedirectLayer ? &bind_key : &connect_key;
    for (const std::wstring& app : apps) {
      GUID key{};
      sublayer.CreateRedirectAppFilter(&filter, layer, callout_key, &context_key, app, &key);
    }
  }

  const DWORD committed = transaction.Commit();
  std::printf("CommitTransaction() over\n");
  return committed;
}

}  // namespace

void SplitTunnelNetworkFilters::Initialize() {
  const FWPM_DISPLAY_DATA0 provider = Display(L"Tamrel AG", L"Tamrel Split Tunnel provider");
  _sievra = NetworkFilter::Sievra::Create(NetworkFilter::Session::OpenDynamic(), &provider, FALSE,
                                          nullptr);
  std::printf("Sievra::Create() over, _Sievra %p\n", static_cast<void*>(_sievra.get()));
  if (!_sievra) return;
  PrintKey("Sievra::Create() over, _Sievra->provider_guid %ls\n", _sievra->provider_guid());

  const FWPM_DISPLAY_DATA0 sublayer = Display(L"Tamrel Split Tunnel filters", nullptr);
  _subLayer = _sievra->CreateSublayer(&sublayer, kSublayerWeight, FALSE, nullptr);
  std::printf("_Sievra->CreateSublayer() over, _subLayer %p\n",
              static_cast<void*>(_subLayer.get()));
  if (!_subLayer) return;
  PrintKey("_Sievra->CreateSublayer() over, _subLayer->sublayer_id %ls\n",
           _subLayer->sublayer_id());
}

DWORD SplitTunnelNetworkFilters::ExcludeApps(const std::vector<std::wstring>& apps,
                                             const std::string& address) {
  return Redirect("Tamrel::Service::SplitTunneling::SplitTunnelNetworkFilters::ExcludeApps", apps,
                  address, {kBindRedirectLayer, kConnectRedirectLayer});
}

DWORD SplitTunnelNetworkFilters::IncludeApps(const std::vector<std::wstring>& apps,
                                             const std::string& address) {
  return Redirect("Tamrel::Service::SplitTunneling::SplitTunnelNetworkFilters::IncludeApps", apps,
                  address, {kConnectRedirectLayer, kBindRedirectLayer});
}

DWORD SplitTunnelNetworkFilters::Redirect(const char* operation,
                                          const std::vector<std::wstring>& apps,
                                          const std::string& address,
                                          const UINT32 (&layer_order)[2]) {
  UINT32 context = 0;
  if (!RedirectContext(address, &context)) {
    NAMED_LOG(operation, plog::error)
        << "redirect address refused, not an IPv4 address: " << common::text::LogSafe(address);
    return ERROR_INVALID_PARAMETER;
  }
  Initialize();
  if (!_sievra || !_subLayer || _sievra->engine() == nullptr) return kNotInitialized;
  return AddRedirects(*_sievra, *_subLayer, apps, context, layer_order);
}

}  // namespace Tamrel::Service::SplitTunneling
