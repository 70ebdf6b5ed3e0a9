#include "service_client.h"

#include <condition_variable>
#include <memory>
#include <mutex>

#include <grpcpp/grpcpp.h>
#include <grpcpp/generic/generic_stub.h>
#include <grpcpp/impl/codegen/proto_utils.h>

#include "bridge_settings.h"
#include "orvane_srv_wire.pb.h"
#include "status_to_error.h"

namespace orvane_srv {
namespace {

constexpr char kServicePrefix[] = "/OrvaneChannel.VpnService/";
// A restarted service is reached again within about a second instead of gRPC's growing back-off.
constexpr int kReconnectBackoffMs = 1000;

std::shared_ptr<grpc::Channel> ServiceChannel() {
  // Made once and kept for the process: gRPC reconnects by itself, and a channel torn down at
  // exit could still be in use by a caller's thread.
  static std::shared_ptr<grpc::Channel>* channel = [] {
    grpc::ChannelArguments args;
    args.SetInt(GRPC_ARG_INITIAL_RECONNECT_BACKOFF_MS, kReconnectBackoffMs);
    args.SetInt(GRPC_ARG_MIN_RECONNECT_BACKOFF_MS, kReconnectBackoffMs);
    args.SetInt(GRPC_ARG_MAX_RECONNECT_BACKOFF_MS, kReconnectBackoffMs);
    return new std::shared_ptr<grpc::Channel>(grpc::CreateCustomChannel(
        LoopbackAddress(Ports().service_port), grpc::InsecureChannelCredentials(), args));
  }();
  return *channel;
}

template <class Request>
CallResult Call(const std::string& method, const Request& request,
                std::optional<std::chrono::milliseconds> deadline) {
  grpc::TemplatedGenericStub<Request, OrvaneSrvWire::ServiceReply> stub(ServiceChannel());
  grpc::ClientContext context;
  if (deadline) context.set_deadline(std::chrono::system_clock::now() + *deadline);
  OrvaneSrvWire::ServiceReply reply;

  std::mutex mutex;
  std::condition_variable done_changed;
  bool done = false;
  grpc::Status status;
  stub.UnaryCall(&context, kServicePrefix + method, grpc::StubOptions(), &request, &reply,
                 [&](grpc::Status result) {
                   std::lock_guard lock(mutex);
                   status = std::move(result);
                   done = true;
                   done_changed.notify_one();
                 });
  std::unique_lock lock(mutex);
  done_changed.wait(lock, [&] { return done; });

  if (!status.ok()) return {static_cast<int>(status.error_code()), ErrorFromStatus(status)};
  return {0, reply.ec()};
}

}  // namespace

CallResult CallWithRequest(const std::string& method, int id, std::string config,
                           std::optional<std::chrono::milliseconds> deadline) {
  OrvaneSrvWire::ServiceRequest request;
  request.set_id(id);
  request.set_config(std::move(config));
  return Call(method, request, deadline);
}

CallResult CallWithoutArguments(const std::string& method,
                                std::optional<std::chrono::milliseconds> deadline) {
  return Call(method, OrvaneSrvWire::NoArguments(), deadline);
}

}  // namespace orvane_srv
