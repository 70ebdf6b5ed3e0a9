// The Dart side of the stand-in Flutter engine, for the plugin host and tests: what Dart code
// would send to native channels, and what native code sends to Dart. Not part of the embedding's
// API; product code never includes it.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "flutter_windows.h"

namespace winsim::flutter {

struct DartInbound {
  enum class Kind {
    kReply,    // the answer to a message Dart sent; id is what DartSendMessage returned
    kMessage,  // a message native code sent on a channel; answer it with DartRespond(id)
  };
  Kind kind = Kind::kReply;
  std::uint64_t id = 0;
  std::string channel;
  // Empty for a reply without data (no handler, or not implemented) and for an empty message.
  std::vector<std::uint8_t> data;
};

// Sends a message to the channel's native handler; it is delivered on the engine's platform
// thread the next time that thread dispatches its messages. Safe from any thread.
std::uint64_t DartSendMessage(FlutterDesktopEngineRef engine, std::string_view channel,
                              std::vector<std::uint8_t> message);

// The next reply or native message, in arrival order; false when none came within `timeout`.
bool DartReceive(FlutterDesktopEngineRef engine, DartInbound* out,
                 std::chrono::milliseconds timeout);

// Answers a native message; the native reply callback, if any, runs on the platform thread.
// Unknown or already answered ids are ignored.
void DartRespond(FlutterDesktopEngineRef engine, std::uint64_t id, std::vector<std::uint8_t> reply);

// What an engine was created with, for tests of engines that native code creates.
std::vector<FlutterDesktopEngineRef> LiveEngines();
std::string EngineEntrypoint(FlutterDesktopEngineRef engine);
std::vector<std::string> EngineEntrypointArguments(FlutterDesktopEngineRef engine);
std::wstring EngineAssetsPath(FlutterDesktopEngineRef engine);
// The window of the engine's view; null for an engine without a view.
HWND EngineViewWindow(FlutterDesktopEngineRef engine);

// While set, engines fail to start: FlutterDesktopEngineRun answers false and
// FlutterDesktopViewControllerCreate destroys its engine and answers null.
void SetEngineStartFails(bool fails);

}  // namespace winsim::flutter
