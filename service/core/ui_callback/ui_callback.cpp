#include "ui_callback/ui_callback.h"

#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <string>
#include <utility>

#include <grpcpp/grpcpp.h>

#include "config/config_file.h"
#include "uichannel.grpc.pb.h"

namespace {

struct UiChannelGlobals {
  std::mutex mutex;  // guards the two pointers, not the calls
  std::shared_ptr<grpc::Channel> channel;
  std::shared_ptr<OrvaneUiChannel::UiChannel::Stub> stub;
};

// Never destroyed: detached ping threads may still send while the process exits.
UiChannelGlobals& Globals() {
  static UiChannelGlobals* globals = new UiChannelGlobals;
  return *globals;
}

int UiChannelPort() {
  std::wstring path;
  int port = common::config::kDefaultUiChannelPort;
  // Either step failing falls back to the default, even if ReadUiChannelPort wrote into port
  // before it failed.
  if (common::config::GetConfigFilePath(path, std::wstring()) != 0 ||
      common::config::ReadUiChannelPort(path, &port) != 0)
    port = common::config::kDefaultUiChannelPort;
  return port;
}

std::shared_ptr<OrvaneUiChannel::UiChannel::Stub> CurrentStub() {
  UiChannelGlobals& globals = Globals();
  std::lock_guard lock(globals.mutex);
  return globals.stub;
}

}  // namespace

std::shared_ptr<grpc::Channel>* CreateUiChannelOnPort(int port) {
  UiChannelGlobals& globals = Globals();
  std::lock_guard lock(globals.mutex);
  // The old stub goes first; any send still holding a copy keeps it, and the channel it uses,
  // alive.
  globals.stub.reset();
  globals.channel.reset();
  // gRPC's default back-off grows to minutes: a user interface that restarted would miss every
  // event for that long.
  grpc::ChannelArguments args;
  // Initial, minimum and maximum all set to 1000 ms, so the reconnect wait stays at about a second
  // after each failed connect instead of growing.
  args.SetInt(GRPC_ARG_INITIAL_RECONNECT_BACKOFF_MS, kUiReconnectBackoffMs);
  args.SetInt(GRPC_ARG_MIN_RECONNECT_BACKOFF_MS, kUiReconnectBackoffMs);
  args.SetInt(GRPC_ARG_MAX_RECONNECT_BACKOFF_MS, kUiReconnectBackoffMs);
  globals.channel = grpc::CreateCustomChannel("127.0.0.1:" + std::to_string(port),
                                              grpc::InsecureChannelCredentials(), args);
  globals.stub = OrvaneUiChannel::UiChannel::NewStub(globals.channel);
  return &globals.channel;
}

std::shared_ptr<grpc::Channel>* CreateUiChannel() { return CreateUiChannelOnPort(UiChannelPort()); }

int SendUiMessage(int id, std::string message, std::string message2) {
  // The call runs without the mutex, so a slow user interface never blocks channel creation or
  // exit.
  const std::shared_ptr<OrvaneUiChannel::UiChannel::Stub> stub = CurrentStub();
  if (!stub) return static_cast<int>(grpc::StatusCode::FAILED_PRECONDITION);
  grpc::ClientContext context;
  context.set_deadline(std::chrono::system_clock::now() + kUiCallDeadline);
  OrvaneUiChannel::CommonRequest request;
  request.set_id(id);
  request.set_message(std::move(message));
  request.set_message2(std::move(message2));
  OrvaneUiChannel::CommonReply reply;
  // Only the status code counts; the reply is dropped.
  return static_cast<int>(stub->SendCommonMessage(&context, request, &reply).error_code());
}

int SendPingResult(std::string node_id, int value) {
  // The cast keeps the bits: -1 becomes 4294967295, 65535 stays 65535.
  return SendUiMessage(kUiMessagePingResult, std::move(node_id),
                       std::to_string(static_cast<std::uint32_t>(value)));
}

int SendTunnelStopped(std::string session_id) {
  return SendUiMessage(kUiMessageTunnelStopped, std::move(session_id), std::string());
}

void UiChannelGlobalsInit() {
  static std::once_flag once;
  std::call_once(once, [] {
    CreateUiChannel();
    std::atexit(UiChannelGlobalsExit);
  });
}

void UiChannelGlobalsExit() {
  UiChannelGlobals& globals = Globals();
  std::lock_guard lock(globals.mutex);
  globals.stub.reset();
  globals.channel.reset();
}
