#include "bridge_testing.h"

namespace orvane_srv::testing {

FakeVpnService::FakeVpnService(int port) {
  grpc::ServerBuilder builder;
  int selected = 0;
  builder.AddListeningPort("127.0.0.1:" + std::to_string(port), grpc::InsecureServerCredentials(),
                           &selected);
  builder.RegisterService(this);
  server_ = builder.BuildAndStart();
  if (server_ && selected == 0) server_.reset();
}

FakeVpnService::~FakeVpnService() {
  HoldStopVpn(false);
  if (server_) server_->Shutdown();
}

void FakeVpnService::HoldStopVpn(bool hold) {
  std::lock_guard lock(mutex_);
  hold_stop_ = hold;
  if (!hold) stop_released_.notify_all();
}

int FakeVpnService::held_stops() {
  std::lock_guard lock(mutex_);
  return held_stops_;
}

void FakeVpnService::set_reply_ec(int ec) {
  std::lock_guard lock(mutex_);
  reply_ec_ = ec;
}

void FakeVpnService::set_status(grpc::Status status) {
  std::lock_guard lock(mutex_);
  status_ = std::move(status);
}

std::vector<ServiceCall> FakeVpnService::calls() {
  std::lock_guard lock(mutex_);
  return calls_;
}

void FakeVpnService::set_recording(bool on) {
  std::lock_guard lock(mutex_);
  recording_ = on;
}

void FakeVpnService::clear_calls() {
  std::lock_guard lock(mutex_);
  calls_.clear();
}

grpc::Status FakeVpnService::Record(const std::string& method, int id, const std::string& config,
                                    OrvaneChannel::CommonReply* reply) {
  std::lock_guard lock(mutex_);
  if (recording_) calls_.push_back({method, id, config});
  if (!status_.ok()) return status_;
  reply->set_ec(reply_ec_);
  return grpc::Status::OK;
}

grpc::Status FakeVpnService::StartVpn(grpc::ServerContext*,
                                      const OrvaneChannel::CommonRequest* request,
                                      OrvaneChannel::CommonReply* reply) {
  return Record("StartVpn", request->id(), request->config(), reply);
}

grpc::Status FakeVpnService::ReloadVpn(grpc::ServerContext*,
                                       const OrvaneChannel::CommonRequest* request,
                                       OrvaneChannel::CommonReply* reply) {
  return Record("ReloadVpn", request->id(), request->config(), reply);
}

grpc::Status FakeVpnService::PingVpnNodes(grpc::ServerContext*,
                                          const OrvaneChannel::CommonRequest* request,
                                          OrvaneChannel::CommonReply* reply) {
  return Record("PingVpnNodes", request->id(), request->config(), reply);
}

grpc::Status FakeVpnService::UniversalMessage(grpc::ServerContext*,
                                              const OrvaneChannel::CommonRequest* request,
                                              OrvaneChannel::CommonReply* reply) {
  return Record("UniversalMessage", request->id(), request->config(), reply);
}

grpc::Status FakeVpnService::StopVpn(grpc::ServerContext*, const google::protobuf::Empty*,
                                     OrvaneChannel::CommonReply* reply) {
  const grpc::Status status = Record("StopVpn", 0, "", reply);
  std::unique_lock lock(mutex_);
  ++held_stops_;
  stop_released_.wait(lock, [this] { return !hold_stop_; });
  --held_stops_;
  return status;
}

}  // namespace orvane_srv::testing
