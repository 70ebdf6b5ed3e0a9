// The providers and sublayers of one policy run: the persistent set (provider, sublayer and
// block-DNS callout, created once for the machine) and a dynamic provider and sublayer that
// vanish with their session.
#pragma once

#include <memory>

#include "wfp_wrappers/provider.h"
#include "wfp_wrappers/sublayer.h"

namespace Tamrel::Service::Firewall {

// Makes sure the persistent provider, sublayer and block-DNS callout exist. A first run adds all
// three in one transaction; when the provider exists but the sublayer or the callout is gone,
// the missing ones are added in one transaction.
void RegisterPermanentObjects();

class Sievra {
 public:
  // Registers the persistent set, makes the dynamic provider and sublayer, then wraps the
  // persistent ones. True when the dynamic sublayer exists.
  bool CreateDynamicSession();
  // Wraps the persistent provider and sublayer in a plain session of their own (no WFP call).
  void CreatePermanentSession();

  std::shared_ptr<NetworkFilter::Sievra> PermanentInstance;
  std::shared_ptr<NetworkFilter::Sievra> DynamicInstance;
  std::shared_ptr<NetworkFilter::SubLayer> PermanentSublayer;
  std::shared_ptr<NetworkFilter::SubLayer> DynamicSublayer;
};

}  // namespace Tamrel::Service::Firewall
