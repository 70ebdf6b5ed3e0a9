#include "firewall/providers.h"

#include <cstdio>

#include "firewall/permanent_keys.h"

namespace Tamrel::Service::Firewall {
namespace {

const FWPM_DISPLAY_DATA0 kDynamicProviderDisplay{const_cast<wchar_t*>(L"Tamrel Dynamic Provider"),
                                                 nullptr};
const FWPM_DISPLAY_DATA0 kDynamicSublayerDisplay{const_cast<wchar_t*>(L"Tamrel Dynamic Sublayer"),
                                                 nullptr};
constexpr UINT16 kDynamicSublayerWeight = 1001;

}  // namespace

bool Sievra::CreateDynamicSession() {
  RegisterPermanentObjects();
  DynamicInstance = NetworkFilter::Sievra::Create(NetworkFilter::Session::OpenDynamic(),
                                                  &kDynamicProviderDisplay, FALSE, nullptr);
  std::printf("CreateDynamicSession() DynamicInstance %p\n",
              static_cast<void*>(DynamicInstance.get()));
  if (DynamicInstance) {
    DynamicSublayer = DynamicInstance->CreateSublayer(&kDynamicSublayerDisplay,
                                                      kDynamicSublayerWeight, FALSE, nullptr);
    std::printf("CreateDynamicSession() DynamicSublayer %p\n",
                static_cast<void*>(DynamicSublayer.get()));
  }
  CreatePermanentSession();
  return DynamicSublayer != nullptr;
}

void Sievra::CreatePermanentSession() {
  const auto session = NetworkFilter::Session::Open();
  std::printf("CreatePermanentSession() Permanent  session %p\n",
              static_cast<void*>(session.get()));
  PermanentInstance = std::make_shared<NetworkFilter::Sievra>(session, kPermanentProviderKey);
  std::printf("CreatePermanentSession() PermanentInstance %p\n",
              static_cast<void*>(PermanentInstance.get()));
  PermanentSublayer =
      std::make_shared<NetworkFilter::SubLayer>(PermanentInstance, kPermanentSublayerKey);
  std::printf("CreatePermanentSession() PermanentSublayer %p\n",
              static_cast<void*>(PermanentSublayer.get()));
}

}  // namespace Tamrel::Service::Firewall
