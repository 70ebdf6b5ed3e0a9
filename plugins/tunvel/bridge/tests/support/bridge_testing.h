// Test support for the bridge: a copy of the library loaded at run time with ports of its own, a
// recorder for its callbacks, and a fake VpnService that records what arrives.
#pragma once

#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <grpcpp/grpcpp.h>

#include "orvane_srv/orvane_srv_dll.h"
#include "vpnservice.grpc.pb.h"

namespace orvane_srv::testing {

// A loopback port that nothing listens on at the time of the call.
int FreeLoopbackPort();

// The eight exports, resolved with the header's function types.
struct BridgeExports {
  OrvaneSrvRegisterCbFunc* RegisterCb;
  OrvaneSrvUiRpcInitFunc* UiRpcInit;
  OrvaneSrvUiRpcStopFunc* UiRpcStop;
  OrvaneSrvTextCallFunc* StartVpn;
  OrvaneSrvTextCallFunc* ReloadVpn;
  OrvaneSrvTextCallFunc* PingVpnNodes;
  OrvaneSrvStopVpnFunc* StopVpn;
  OrvaneSrvUniversalMessageFunc* UniversalMessage;
};

// The bridge copied into an install folder of its own on the current machine, beside a
// config\config.json that names two ports, and loaded by that Windows path with LoadLibraryW.
// Once per process: the library keeps process-wide state. The folder goes with its machine.
class BridgeLibrary {
 public:
  // Free ports are picked on first use, unless `service_port` is given (non-zero).
  static BridgeLibrary& Instance(int service_port = 0);

  const BridgeExports& exports() const { return exports_; }
  int service_port() const { return service_port_; }
  int ui_port() const { return ui_port_; }
  // The Windows path of the folder it was loaded from.
  const std::wstring& folder() const { return folder_; }

 private:
  explicit BridgeLibrary(int service_port);
  std::wstring folder_;
  int service_port_ = 0;
  int ui_port_ = 0;
  BridgeExports exports_{};
};

struct PingEvent {
  std::string id;
  int ping;
  bool operator==(const PingEvent&) const = default;
};

// Records the bridge's callbacks; Install registers both kinds with the bridge.
class UiEvents {
 public:
  static void Install(const BridgeExports& bridge);
  static void Clear();
  static std::vector<PingEvent> Pings();
  static std::vector<std::string> Disconnects();
};

// What reached the fake service.
struct ServiceCall {
  std::string method;
  int id;
  std::string config;
  bool operator==(const ServiceCall&) const = default;
};

// A VpnService on 127.0.0.1:<port> that records each call and answers `reply_ec`, or fails
// with `status` when that is not OK.
class FakeVpnService final : public OrvaneChannel::VpnService::Service {
 public:
  explicit FakeVpnService(int port);
  ~FakeVpnService() override;

  void set_reply_ec(int ec);
  void set_status(grpc::Status status);
  std::vector<ServiceCall> calls();
  void clear_calls();
  // Off: calls are answered and not kept (benchmarks).
  void set_recording(bool on);
  // While held, StopVpn is recorded at once but answers only when the hold is lifted, as a
  // service that takes its time to end a tunnel.
  void HoldStopVpn(bool hold);
  // StopVpn calls that wait now.
  int held_stops();
  bool listening() const { return server_ != nullptr; }

  grpc::Status StartVpn(grpc::ServerContext*, const OrvaneChannel::CommonRequest* request,
                        OrvaneChannel::CommonReply* reply) override;
  grpc::Status ReloadVpn(grpc::ServerContext*, const OrvaneChannel::CommonRequest* request,
                         OrvaneChannel::CommonReply* reply) override;
  grpc::Status PingVpnNodes(grpc::ServerContext*, const OrvaneChannel::CommonRequest* request,
                            OrvaneChannel::CommonReply* reply) override;
  grpc::Status UniversalMessage(grpc::ServerContext*, const OrvaneChannel::CommonRequest* request,
                                OrvaneChannel::CommonReply* reply) override;
  grpc::Status StopVpn(grpc::ServerContext*, const google::protobuf::Empty*,
                       OrvaneChannel::CommonReply* reply) override;

 private:
  grpc::Status Record(const std::string& method, int id, const std::string& config,
                      OrvaneChannel::CommonReply* reply);

  std::mutex mutex_;
  std::condition_variable stop_released_;
  bool hold_stop_ = false;
  int held_stops_ = 0;
  std::vector<ServiceCall> calls_;
  int reply_ec_ = 0;
  bool recording_ = true;
  grpc::Status status_;
  std::unique_ptr<grpc::Server> server_;
};

}  // namespace orvane_srv::testing
