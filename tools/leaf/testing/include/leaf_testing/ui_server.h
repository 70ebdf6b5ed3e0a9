// A user interface for tests: serves OrvaneUiChannel.UiChannel on a free loopback port and
// records every message. It can hold calls unanswered, as a hung user interface would.
#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <grpcpp/grpcpp.h>

#include "uichannel.grpc.pb.h"

namespace leaf_testing {

struct UiMessage {
  int id;
  std::string message;
  std::string message2;
  bool operator==(const UiMessage&) const = default;
};

class UiServer final : public OrvaneUiChannel::UiChannel::Service {
 public:
  UiServer() {
    grpc::ServerBuilder builder;
    builder.AddListeningPort("127.0.0.1:0", grpc::InsecureServerCredentials(), &port_);
    builder.RegisterService(this);
    server_ = builder.BuildAndStart();
  }
  ~UiServer() override {
    Release();
    server_->Shutdown();
  }

  int port() const { return port_; }

  grpc::Status SendCommonMessage(grpc::ServerContext* context,
                                 const OrvaneUiChannel::CommonRequest* request,
                                 OrvaneUiChannel::CommonReply*) override {
    std::unique_lock<std::mutex> lock(mutex_);
    received_.push_back({request->id(), request->message(), request->message2()});
    changed_.notify_all();
    // A cancelled call (its deadline passed) is not signalled: look again now and then.
    while (hold_ && !context->IsCancelled()) changed_.wait_for(lock, std::chrono::milliseconds(50));
    return grpc::Status::OK;
  }

  // Waits (bounded only against a hang) until `count` messages have arrived.
  bool WaitForCount(std::size_t count) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(20),
                             [&] { return received_.size() >= count; });
  }
  std::vector<UiMessage> Received() {
    std::lock_guard<std::mutex> hold(mutex_);
    return received_;
  }
  void Hold() {
    std::lock_guard<std::mutex> hold(mutex_);
    hold_ = true;
  }
  void Release() {
    std::lock_guard<std::mutex> hold(mutex_);
    hold_ = false;
    changed_.notify_all();
  }

 private:
  int port_ = 0;
  std::unique_ptr<grpc::Server> server_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<UiMessage> received_;
  bool hold_ = false;
};

}  // namespace leaf_testing
