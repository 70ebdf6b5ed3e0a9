// The service's call-back client: reports ping results and tunnel stops to the user interface,
// which serves OrvaneUiChannel.UiChannel on 127.0.0.1 at the UI port ("TunvelPlugin" -> "port"
// of the configuration file, default 50166).
//
// One process-wide channel and stub, made before main by UiChannelGlobalsInit and shared by every
// sending thread without a lock of ours (gRPC channels and stubs allow concurrent calls).
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include <grpcpp/channel.h>

// The `id` of a UI message.
enum UiMessageId : int {
  kUiMessagePingResult = 1,     // message: node id; message2: value as unsigned 32-bit decimal
  kUiMessageTunnelStopped = 2,  // message: session id (may be empty); message2: empty
};

// Every call ends within this time, so a hung user interface cannot hold a sender (and a lock it
// holds, such as the WireGuard session mutex) for ever.
inline constexpr std::chrono::milliseconds kUiCallDeadline{2000};
// A user interface that restarts is reached again within about this time.
inline constexpr int kUiReconnectBackoffMs = 1000;

// Reads the UI port (GetConfigFilePath with an empty path, then ReadUiChannelPort; 50166 when
// either fails) and makes the channel and stub on it, replacing those held before. No connection
// is made yet. Returns the process-wide channel.
std::shared_ptr<grpc::Channel>* CreateUiChannel();

// As CreateUiChannel, on a port given by the caller.
std::shared_ptr<grpc::Channel>* CreateUiChannelOnPort(int port);

// One blocking SendCommonMessage call with a deadline of kUiCallDeadline. Returns its gRPC status
// code: 0 OK, 14 nobody listens, 4 no answer in time, 9 no channel was made. The reply's content
// is not looked at.
int SendUiMessage(int id, std::string message, std::string message2);

// Message id 1: `value` is written as an unsigned 32-bit decimal (-1 gives "4294967295").
int SendPingResult(std::string node_id, int value);

// Message id 2 with the session id, message2 empty.
int SendTunnelStopped(std::string session_id);

// The static initialiser: CreateUiChannel once, and UiChannelGlobalsExit registered for process
// exit. Further calls do nothing.
void UiChannelGlobalsInit();

// Deletes the stub, then releases the channel. A call in progress on another thread keeps its
// own reference and ends normally.
void UiChannelGlobalsExit();
