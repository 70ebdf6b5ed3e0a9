#include "wfp_wrappers/provider.h"

#include <cstdio>
#include <cstring>

#include "firewall/permanent_keys.h"
#include "guarded_call.h"
#include "key_maker.h"
#include "sievra/sievra.h"
#include "wfp_wrappers/sublayer.h"

namespace Tamrel::NetworkFilter {

std::shared_ptr<Sievra> Sievra::Create(const std::shared_ptr<Session>& session,
                                       const FWPM_DISPLAY_DATA0* display, BOOL persistent,
                                       const GUID* key) {
  if (!session) return nullptr;
  GUID provider_key{};
  if (key != nullptr) {
    provider_key = *key;
    std::printf("use input guid\n");
  } else if (!KeyMade(MakeKey(&provider_key))) {
    std::printf("UuidCreate() error\n");
    return nullptr;
  }
  const DWORD res = GuardedCall(
      [&] { return SievraCreateProvider(session->engine(), display, persistent, &provider_key); },
      ERROR_INVALID_PARAMETER);
  if (res != ERROR_SUCCESS) {
    std::printf("SievraCreateProvider() error res %lx\n", static_cast<unsigned long>(res));
    return nullptr;
  }
  return std::make_shared<Sievra>(session, provider_key);
}

std::shared_ptr<SubLayer> Sievra::CreateSublayer(const FWPM_DISPLAY_DATA0* display, UINT16 weight,
                                                 BOOL persistent, const GUID* key) {
  GUID sublayer_key{};
  if (key != nullptr) {
    sublayer_key = *key;
  } else if (!KeyMade(MakeKey(&sublayer_key))) {
    std::printf("Sievra::CreateSublayer(): UuidCreate() error\n");
    return nullptr;
  }
  std::printf("Sievra::CreateSublayer(): SievraCreateSublayer() start handle %p\n", engine());
  const DWORD res = GuardedCall(
      [&] {
        return SievraCreateSublayer(engine(), &provider_guid_, display, weight, persistent,
                                    &sublayer_key);
      },
      ERROR_INVALID_PARAMETER);
  if (res != ERROR_SUCCESS) {
    std::printf("Sievra::CreateSublayer(): SievraCreateSublayer() error\n");
    return nullptr;
  }
  std::printf("Sievra::CreateSublayer(): SievraCreateSublayer() over\n");
  return std::make_shared<SubLayer>(shared_from_this(), sublayer_key);
}

DWORD Sievra::CreateCallout(const FWPM_DISPLAY_DATA0* display, const GUID* key, UINT32 layer,
                            GUID* out_key, BOOL persistent) {
  GUID callout_key = *key;
  const DWORD res = GuardedCall(
      [&] {
        return SievraCreateCallout(engine(), display, &provider_guid_, layer, persistent,
                                   &callout_key);
      },
      ERROR_INVALID_PARAMETER);
  *out_key = callout_key;
  return res;
}

DWORD Sievra::CreateProviderContext(const FWPM_DISPLAY_DATA0* display, UINT32 address,
                                    GUID* out_key) {
  GUID context_key{};
  if (const RPC_STATUS status = MakeKey(&context_key); !KeyMade(status)) {
    return static_cast<DWORD>(status);
  }
  UINT8 data[sizeof address];
  std::memcpy(data, &address, sizeof address);
  try {
    const DWORD res = SievraCreateProviderContext(engine(), display, &provider_guid_, sizeof data,
                                                  data, FALSE, &context_key);
    *out_key = context_key;
    return res;
  } catch (const std::exception& e) {
    std::printf("excption %s\n", e.what());
    return ERROR_INVALID_PARAMETER;
  }
}

}  // namespace Tamrel::NetworkFilter

namespace Tamrel::Service::Firewall {

bool IsPermanentProviderRegistered(const std::shared_ptr<NetworkFilter::Session>& session) {
  if (!session) return false;
  UINT32 missing = 1;
  const DWORD res = NetworkFilter::GuardedCall(
      [&] {
        return SievraIsProviderRegistered(session->engine(), &kPermanentProviderKey, &missing);
      },
      ERROR_INVALID_PARAMETER);
  return res == ERROR_SUCCESS && missing == 0;
}

}  // namespace Tamrel::Service::Firewall
