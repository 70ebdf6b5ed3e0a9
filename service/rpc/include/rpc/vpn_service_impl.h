// The service's implementation of OrvaneChannel.VpnService, served on the loopback port.
#pragma once

#include "vpnservice.grpc.pb.h"

// Every method still answers with the generated default, UNIMPLEMENTED.
class VpnServiceImpl final : public OrvaneChannel::VpnService::Service {
 public:
  VpnServiceImpl();
  ~VpnServiceImpl() override;
};
