#include <cstdio>
#include <exception>

#include "firewall/permanent_keys.h"
#include "firewall/providers.h"
#include "wfp_wrappers/transaction.h"

namespace Tamrel::Service::Firewall {
namespace {

using NetworkFilter::Session;
using NetworkFilter::Transaction;

const FWPM_DISPLAY_DATA0 kProviderDisplay{const_cast<wchar_t*>(kPermanentProviderName), nullptr};
const FWPM_DISPLAY_DATA0 kSublayerDisplay{const_cast<wchar_t*>(kPermanentSublayerName), nullptr};
const FWPM_DISPLAY_DATA0 kCalloutDisplay{const_cast<wchar_t*>(kBlockDnsCalloutName),
                                         const_cast<wchar_t*>(kBlockDnsCalloutDescription)};

// True only when the library answers that the object is absent; a failed query repairs nothing.
template <class Query>
bool Missing(Query&& query) {
  UINT32 missing = 0;
  try {
    return query(&missing) == ERROR_SUCCESS && missing == 1;
  } catch (const std::exception& e) {
    std::printf("excption %s\n", e.what());
    return false;
  }
}

// The provider exists: add whichever of the sublayer and the callout is gone, together.
void RepairPermanentObjects(const std::shared_ptr<Session>& session) {
  const bool sublayer_missing = Missing([&](UINT32* missing) {
    return SievraDoesSublayerExist(session->engine(), &kPermanentSublayerKey, missing);
  });
  const bool callout_missing = Missing([&](UINT32* missing) {
    return SievraDoesCalloutExist(session->engine(), &kBlockDnsCalloutKey, missing);
  });
  if (!sublayer_missing && !callout_missing) return;

  Transaction transaction(session->engine());
  if (transaction.begun() != ERROR_SUCCESS) return;
  auto provider = std::make_shared<NetworkFilter::Sievra>(session, kPermanentProviderKey);
  if (sublayer_missing && !provider->CreateSublayer(&kSublayerDisplay, kPermanentSublayerWeight,
                                                    TRUE, &kPermanentSublayerKey)) {
    return;
  }
  if (callout_missing) {
    GUID callout_key{};
    if (provider->CreateCallout(&kCalloutDisplay, &kBlockDnsCalloutKey, kBlockDnsCalloutLayer,
                                &callout_key, TRUE) != ERROR_SUCCESS) {
      return;
    }
  }
  transaction.Commit();
}

}  // namespace

void RegisterPermanentObjects() {
  const std::shared_ptr<Session> session = Session::Open();
  if (!session) return;
  if (IsPermanentProviderRegistered(session)) {
    std::printf("provider is registered\n");
    RepairPermanentObjects(session);
    return;
  }
  Transaction transaction(session->engine());
  if (transaction.begun() != ERROR_SUCCESS) return;
  std::printf("StartTransaction\n");
  const auto provider =
      NetworkFilter::Sievra::Create(session, &kProviderDisplay, TRUE, &kPermanentProviderKey);
  if (!provider) return;
  std::printf("Sievra::Create() pass\n");
  if (!provider->CreateSublayer(&kSublayerDisplay, kPermanentSublayerWeight, TRUE,
                                &kPermanentSublayerKey)) {
    return;
  }
  std::printf("CreateSublayer pass\n");
  GUID callout_key{};
  if (provider->CreateCallout(&kCalloutDisplay, &kBlockDnsCalloutKey, kBlockDnsCalloutLayer,
                              &callout_key, TRUE) != ERROR_SUCCESS) {
    transaction.Abort();
    return;
  }
  std::printf("CreateCallout pass\n");
  transaction.Commit();
}

}  // namespace Tamrel::Service::Firewall
