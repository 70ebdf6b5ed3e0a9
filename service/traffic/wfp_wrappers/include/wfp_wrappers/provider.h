// One WFP provider in one session. Library exceptions never escape: they are printed as
// "excption <message>" and count as ERROR_INVALID_PARAMETER (87).
#pragma once

#include <memory>

#include "win/windows.h"
#include "win/fwp.h"
#include "wfp_wrappers/session.h"

namespace Tamrel::NetworkFilter {

class SubLayer;

class Sievra : public std::enable_shared_from_this<Sievra> {
 public:
  // Wraps a provider that already exists (no WFP call).
  Sievra(std::shared_ptr<Session> session, const GUID& provider_guid)
      : session_(std::move(session)), provider_guid_(provider_guid) {}

  // Adds the provider under `key` (null: a new key) and wraps it; empty on failure or for an
  // empty session. The wrapper keeps a reference to the session only on success.
  static std::shared_ptr<Sievra> Create(const std::shared_ptr<Session>& session,
                                        const FWPM_DISPLAY_DATA0* display, BOOL persistent,
                                        const GUID* key);

  // Adds a sublayer of this provider; empty on failure.
  std::shared_ptr<SubLayer> CreateSublayer(const FWPM_DISPLAY_DATA0* display, UINT16 weight,
                                           BOOL persistent, const GUID* key);
  // Adds a callout of this provider at `layer` (FilterLayer) under `key` (never null; all zero
  // asks the library for one). *out_key receives the key, also on failure. The library's result,
  // or 87 for an exception.
  DWORD CreateCallout(const FWPM_DISPLAY_DATA0* display, const GUID* key, UINT32 layer,
                      GUID* out_key, BOOL persistent);
  // Adds a non-persistent general context whose four bytes are `address` as it lies in memory.
  // *out_key receives the key made for it once the library call returns (not after an
  // exception, which gives 87); a failed UuidCreate returns its status.
  DWORD CreateProviderContext(const FWPM_DISPLAY_DATA0* display, UINT32 address, GUID* out_key);

  HANDLE engine() const { return session_ ? session_->engine() : nullptr; }
  const GUID& provider_guid() const { return provider_guid_; }
  const std::shared_ptr<Session>& session() const { return session_; }

 private:
  std::shared_ptr<Session> session_;
  GUID provider_guid_;
};

}  // namespace Tamrel::NetworkFilter

namespace Tamrel::Service::Firewall {

// True only when the library answers that kPermanentProviderKey is present; a failed query, an
// absent provider, an exception and an empty session all give false.
bool IsPermanentProviderRegistered(const std::shared_ptr<NetworkFilter::Session>& session);

}  // namespace Tamrel::Service::Firewall
