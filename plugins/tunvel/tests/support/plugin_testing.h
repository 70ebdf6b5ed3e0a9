// Plays the Flutter application for the plugins' tests: an engine with a view on the test's
// thread (the platform thread), plugin libraries loaded as the application loads them, and the
// Dart side of their channels.
#pragma once

#include <flutter/encodable_value.h>
#include <flutter_windows.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "win/user.h"
#include "winsim/flutter_dart.h"

namespace plugin_testing {

using Bytes = std::vector<std::uint8_t>;
using RegisterFunction = void (*)(FlutterDesktopPluginRegistrarRef);

// The folder of the built binaries (ORVANE_BIN_DIR, else the test's own folder).
std::filesystem::path BinDir();

// LoadLibraryW of `library` and its registration export; fails the test (null) when either is
// missing. The library stays loaded for the process, as the application keeps its plugins.
RegisterFunction LoadPlugin(const std::filesystem::path& library, const std::string& export_name);

// What Dart receives for an answer.
Bytes SuccessReply(const flutter::EncodableValue& value);
Bytes SuccessReply();
inline const Bytes kNotImplemented{};

// An engine with a view window whose thread is the calling thread.
class EngineWithView {
 public:
  EngineWithView();
  ~EngineWithView();
  EngineWithView(const EngineWithView&) = delete;
  EngineWithView& operator=(const EngineWithView&) = delete;

  FlutterDesktopEngineRef engine() const { return engine_; }
  FlutterDesktopPluginRegistrarRef registrar(const char* plugin_name) const;
  HWND view() const;

  // A method call as Dart sends it (no argument: none at all), answered with the reply's bytes.
  Bytes Call(const std::string& channel, const std::string& method,
             std::optional<flutter::EncodableValue> argument = std::nullopt);
  // The next event (a message native code sent), pumping the platform thread meanwhile.
  std::optional<flutter::EncodableValue> NextEvent(const std::string& channel);
  // What reached Dart so far without the platform thread running; then pumps and checks that
  // nothing more arrives.
  bool DartReceivedSomething();
  // The next method call native code made on the channel (InvokeMethod), as Dart decodes it.
  std::optional<std::pair<std::string, flutter::EncodableValue>> NextMethodCall(
      const std::string& channel);
  // A message of the application's top-level window, offered to the plugins' window-procedure
  // delegates first; their answer, or nullopt when none handled it.
  std::optional<LRESULT> TopLevelMessage(UINT message, WPARAM wparam, LPARAM lparam);
  bool NothingMoreAfterPumping();
  // Dispatches this thread's window messages, as the platform thread's loop does.
  static void PumpMessages();
  // Destroys the engine and with it the registrar and the plugins (idempotent).
  void Destroy();

 private:
  std::optional<winsim::flutter::DartInbound> Next();
  FlutterDesktopViewControllerRef controller_ = nullptr;
  FlutterDesktopEngineRef engine_ = nullptr;
};

}  // namespace plugin_testing
