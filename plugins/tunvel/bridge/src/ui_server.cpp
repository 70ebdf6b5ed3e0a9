#include "ui_server.h"

#include <chrono>
#include <memory>
#include <mutex>
#include <string>

#include <grpcpp/generic/async_generic_service.h>
#include <grpcpp/grpcpp.h>
#include <grpcpp/impl/codegen/proto_utils.h>

#include "bridge_settings.h"
#include "orvane_srv/orvane_srv_dll.h"
#include "orvane_srv_wire.pb.h"
#include "ui_delivery.h"

namespace orvane_srv {
namespace {

constexpr char kSendCommonMessage[] = "/OrvaneUiChannel.UiChannel/SendCommonMessage";
constexpr auto kStopGrace = std::chrono::seconds(1);

// One SendCommonMessage call: read the request, call the plugin, answer, finish.
class SendCommonMessageReactor final : public grpc::ServerGenericBidiReactor {
 public:
  explicit SendCommonMessageReactor(grpc::GenericCallbackServerContext* context) {
    if (context->method() != kSendCommonMessage) {
      Finish(grpc::Status(grpc::StatusCode::UNIMPLEMENTED, ""));
      return;
    }
    StartRead(&request_buffer_);
  }

  void OnReadDone(bool ok) override {
    if (!ok) {
      Finish(grpc::Status(grpc::StatusCode::INTERNAL, "No payload"));
      return;
    }
    // A request that does not parse (bad bytes, invalid UTF-8 in a string) never reaches the
    // plugin, as with a generated handler.
    OrvaneSrvWire::UiRequest request;
    const grpc::Status parsed = grpc::SerializationTraits<OrvaneSrvWire::UiRequest>::Deserialize(
        &request_buffer_, &request);
    if (!parsed.ok()) {
      Finish(parsed);
      return;
    }
    OrvaneSrvWire::UiReply reply;
    reply.set_ec(DeliverUiRequest(request));
    bool own_buffer = false;
    const grpc::Status serialised = grpc::SerializationTraits<OrvaneSrvWire::UiReply>::Serialize(
        reply, &reply_buffer_, &own_buffer);
    if (!serialised.ok()) {
      Finish(serialised);
      return;
    }
    StartWriteAndFinish(&reply_buffer_, grpc::WriteOptions(), grpc::Status::OK);
  }

  void OnDone() override { delete this; }

 private:
  grpc::ByteBuffer request_buffer_;
  grpc::ByteBuffer reply_buffer_;
};

class UiChannelService final : public grpc::CallbackGenericService {
 public:
  grpc::ServerGenericBidiReactor* CreateReactor(
      grpc::GenericCallbackServerContext* context) override {
    return new SendCommonMessageReactor(context);
  }
};

struct UiServerState {
  std::mutex mutex;
  std::unique_ptr<UiChannelService> service;  // outlives `server`
  std::unique_ptr<grpc::Server> server;
};

// Kept for the process: a server torn down by exit-time destructors could still be serving.
UiServerState& State() {
  static UiServerState* state = new UiServerState;
  return *state;
}

}  // namespace

int StartUiServer() {
  UiServerState& state = State();
  std::lock_guard lock(state.mutex);
  if (state.server) return 0;

  auto service = std::make_unique<UiChannelService>();
  grpc::ServerBuilder builder;
  int selected_port = 0;
  builder.AddListeningPort(LoopbackAddress(Ports().ui_port), grpc::InsecureServerCredentials(),
                           &selected_port);
  // One listener per port, as on Windows: a second process must not share the service's events.
  builder.AddChannelArgument(GRPC_ARG_ALLOW_REUSEPORT, 0);
  builder.RegisterCallbackGenericService(service.get());
  std::unique_ptr<grpc::Server> server = builder.BuildAndStart();
  if (!server || selected_port == 0) {
    if (server) server->Shutdown();
    return ORVANE_SRV_E_ADDRESS_IN_USE;
  }
  state.service = std::move(service);
  state.server = std::move(server);
  return 0;
}

void StopUiServer() {
  UiServerState& state = State();
  std::lock_guard lock(state.mutex);
  if (!state.server) return;
  state.server->Shutdown(std::chrono::system_clock::now() + kStopGrace);
  state.server->Wait();
  state.server.reset();
  state.service.reset();
}

}  // namespace orvane_srv
