#include "wfp_wrappers/sublayer.h"

#include <cstdio>
#include <exception>
#include <optional>

#include "firewall/permanent_keys.h"
#include "key_maker.h"

namespace Tamrel::NetworkFilter {
namespace {

constexpr GUID kZeroKey{};

// The library's result, or nothing when it threw (printed as "excption ...").
template <class Call>
std::optional<DWORD> CallLibrary(Call&& call) {
  try {
    return call();
  } catch (const std::exception& e) {
    std::printf("excption %s\n", e.what());
    return std::nullopt;
  }
}

// A filter under a key made here. `print` writes the operation's line with the result (an
// exception counts as 0 there). The key is handed back only when the filter exists.
template <class Call, class Print>
GUID AddWithServiceKey(Call&& call, Print&& print) {
  GUID key{};
  if (!KeyMade(MakeKey(&key))) return kZeroKey;
  const std::optional<DWORD> res = CallLibrary([&] { return call(&key); });
  print(static_cast<int>(res.value_or(ERROR_SUCCESS)));
  return res == std::optional<DWORD>(ERROR_SUCCESS) ? key : kZeroKey;
}

// A filter whose key the library makes; it writes the key back only on success.
template <class Call, class Print>
GUID AddWithLibraryKey(Call&& call, Print&& print) {
  GUID key{};
  const std::optional<DWORD> res = CallLibrary([&] { return call(&key); });
  print(static_cast<int>(res.value_or(ERROR_SUCCESS)));
  return res == std::optional<DWORD>(ERROR_SUCCESS) ? key : kZeroKey;
}

}  // namespace

GUID SubLayer::CreateRemoteNetworkIPv4Filter(const FWPM_DISPLAY_DATA0* display, UINT32 action,
                                             UINT32 layer, UINT32 weight,
                                             const Ipv4Network& network, BOOL persistent) {
  return AddWithServiceKey(
      [&](GUID* key) {
        return SievraCreateRemoteNetworkIPv4Filter(provider_->engine(), &provider_->provider_guid(),
                                                   &sublayer_id_, display, layer, action, weight,
                                                   nullptr, nullptr, &network, persistent, key);
      },
      [](int res) { std::printf("SievraCreateRemoteNetworkIPv4Filter() res: %d\n", res); });
}

GUID SubLayer::CreateRemoteUdpPortFilter(const FWPM_DISPLAY_DATA0* display, UINT32 action,
                                         UINT32 layer, UINT32 weight, UINT16 port,
                                         BOOL persistent) {
  return AddWithServiceKey(
      [&](GUID* key) {
        return SievraCreateRemoteUDPPortFilter(provider_->engine(), &provider_->provider_guid(),
                                               &sublayer_id_, display, layer, action, weight, port,
                                               persistent, key);
      },
      [](int res) { std::printf("SubLayer::CreateRemoteUdpPortFilter ret %d\n", res); });
}

GUID SubLayer::CreateRemoteTcpPortFilter(const FWPM_DISPLAY_DATA0* display, UINT32 layer,
                                         BOOL persistent) {
  return AddWithServiceKey(
      [&](GUID* key) {
        return SievraCreateRemoteTCPPortFilter(provider_->engine(), &provider_->provider_guid(),
                                               &sublayer_id_, display, layer, 1, 3, 53, persistent,
                                               key);
      },
      [](int res) { std::printf("SubLayer::CreateRemoteTcpPortFilter ret %d\n", res); });
}

GUID SubLayer::CreateLayerFilter(const FWPM_DISPLAY_DATA0* display, UINT32 layer, BOOL persistent) {
  return AddWithServiceKey(
      [&](GUID* key) {
        return SievraCreateLayerFilter(provider_->engine(), &provider_->provider_guid(),
                                       &sublayer_id_, display, layer, 0, 1, nullptr, nullptr,
                                       persistent, key);
      },
      [](int res) { std::printf("SubLayer::CreateLayerFilter ret %d\n", res); });
}

GUID SubLayer::CreateAppFilter(const FWPM_DISPLAY_DATA0* display, UINT32 layer,
                               const wchar_t* path) {
  return AddWithServiceKey(
      [&](GUID* key) {
        return SievraCreateAppFilter(provider_->engine(), &provider_->provider_guid(),
                                     &sublayer_id_, display, layer, 2, 14, nullptr, nullptr, path,
                                     FALSE, key);
      },
      [&](int res) { std::printf("SubLayer::CreateAppFilter for app: %ls, ret %d\n", path, res); });
}

GUID SubLayer::CreateNetInterfaceFilter(const FWPM_DISPLAY_DATA0* display, UINT32 layer,
                                        UINT32 index) {
  return AddWithServiceKey(
      [&](GUID* key) {
        return SievraCreateNetInterfaceFilter(provider_->engine(), &provider_->provider_guid(),
                                              &sublayer_id_, display, layer, 2, 4, index, FALSE,
                                              key);
      },
      [&](int res) {
        std::printf(
            "SubLayer::CreateNetInterfaceFilter, action %d, layer %d, weight %d, index: %d, ret "
            "%d\n",
            2, static_cast<int>(layer), 4, static_cast<int>(index), res);
      });
}

GUID SubLayer::CreateLoopbackFilter(const FWPM_DISPLAY_DATA0* display, UINT32 layer,
                                    BOOL persistent) {
  return AddWithLibraryKey(
      [&](GUID* key) {
        return SievraCreateLoopbackFilter(provider_->engine(), &provider_->provider_guid(),
                                          &sublayer_id_, display, layer, 3, 2, persistent, key);
      },
      [](int res) { std::printf("SubLayer::CreateLoopbackFilter() ret %d\n", res); });
}

GUID SubLayer::BlockOutsideDns(const FWPM_DISPLAY_DATA0* display, UINT32 index) {
  return AddWithLibraryKey(
      [&](GUID* key) {
        return ::BlockOutsideDns(provider_->engine(), &provider_->provider_guid(), &sublayer_id_,
                                 display, Service::Firewall::kBlockDnsCalloutLayer, 4, 4,
                                 &Service::Firewall::kBlockDnsCalloutKey, index, FALSE, key);
      },
      [](int res) { std::printf("SubLayer::BlockOutsideDns() ret %d\n", res); });
}

DWORD SubLayer::CreateRedirectAppFilter(const FWPM_DISPLAY_DATA0* display, UINT32 layer,
                                        const GUID* callout_key, const GUID* context_key,
                                        const std::wstring& path, GUID* out_key) {
  GUID key{};
  if (const RPC_STATUS status = MakeKey(&key); !KeyMade(status)) return static_cast<DWORD>(status);
  // A filter the library threw on does not exist: it must not be kept as one.
  const DWORD res = CallLibrary([&] {
                      return SievraCreateAppFilter(
                          provider_->engine(), &provider_->provider_guid(), &sublayer_id_, display,
                          layer, 4, 15, callout_key, context_key, path.c_str(), FALSE, &key);
                    }).value_or(ERROR_INVALID_PARAMETER);
  if (res != ERROR_SUCCESS) return res;
  redirect_filters_.push_back(key);
  *out_key = key;
  return ERROR_SUCCESS;
}

}  // namespace Tamrel::NetworkFilter
