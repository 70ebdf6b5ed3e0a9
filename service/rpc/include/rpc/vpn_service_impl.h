// The service's implementation of OrvaneChannel.VpnService, served on the loopback port. Each
// method is a thin dispatcher: it decodes the request, serialises tunnel starts and stops
// through ConnectionState and ConnectionMutex (connection_state/connection_state.h), calls the engine,
// parser, ping and split-tunnel code and answers with a CommonReply. Every method answers
// status OK; the outcome is the reply's `ec` (a Windows error number, 0 done), so a client must
// read `ec`. No exception leaves a method.
#pragma once

#include "vpnservice.grpc.pb.h"

class VpnServiceImpl final : public OrvaneChannel::VpnService::Service {
 public:
  VpnServiceImpl() = default;
  ~VpnServiceImpl() override = default;

  // Starts the callout driver; stores the split request once it runs. ec 0, or the driver's
  // state / query error with the message "driver can not be start".
  grpc::Status VpnPreConnect(grpc::ServerContext* context,
                             const OrvaneChannel::VpnConnectConfig* request,
                             OrvaneChannel::CommonReply* reply) override;
  // Gathers the local facts and applies the split policy. ec 0.
  grpc::Status VpnPostConnect(grpc::ServerContext* context, const google::protobuf::Empty* request,
                              OrvaneChannel::CommonReply* reply) override;
  // Stops the callout driver and removes the policy and the stored request. ec 0.
  grpc::Status VpnPreDisConnect(grpc::ServerContext* context,
                                const google::protobuf::Empty* request,
                                OrvaneChannel::CommonReply* reply) override;
  // Brings a WireGuard tunnel up outside ConnectionState; the reply stays at its defaults.
  grpc::Status WireGuardConnect(grpc::ServerContext* context,
                                const OrvaneChannel::WireGuardConnectConfig* request,
                                OrvaneChannel::CommonReply* reply) override;
  // Takes the WireGuard tunnel down outside ConnectionState; the reply stays at its defaults.
  grpc::Status WireGuardDisconnect(grpc::ServerContext* context,
                                   const google::protobuf::Empty* request,
                                   OrvaneChannel::CommonReply* reply) override;
  // Starts the tunnel the session configuration asks for. ec 0 started; 85 a tunnel runs; 87
  // unusable configuration or unknown channel type; the builder's 14/111; the engine's or the
  // tool's failure code (the state then stays 0).
  grpc::Status StartVpn(grpc::ServerContext* context, const OrvaneChannel::CommonRequest* request,
                        OrvaneChannel::CommonReply* reply) override;
  // Stops whatever tunnel runs (and takes WireGuard down also when none runs). ec 0; 1460 when
  // the leaf engine did not end within the stop limit.
  grpc::Status StopVpn(grpc::ServerContext* context, const google::protobuf::Empty* request,
                       OrvaneChannel::CommonReply* reply) override;
  // Starts node pings; results arrive later as UI message id 1. ec 0, -1, -2, 87.
  grpc::Status PingVpnNodes(grpc::ServerContext* context,
                            const OrvaneChannel::CommonRequest* request,
                            OrvaneChannel::CommonReply* reply) override;
  // Gives the running leaf tunnel a new configuration. ec 0; 85 no leaf tunnel; 87; 14/111; 2
  // file not written; else the engine's reload result.
  grpc::Status ReloadVpn(grpc::ServerContext* context, const OrvaneChannel::CommonRequest* request,
                         OrvaneChannel::CommonReply* reply) override;
  // id 1: `config` is the crash-report user id (empty removes it). Other ids do nothing. ec 0.
  grpc::Status UniversalMessage(grpc::ServerContext* context,
                                const OrvaneChannel::CommonRequest* request,
                                OrvaneChannel::CommonReply* reply) override;
};
