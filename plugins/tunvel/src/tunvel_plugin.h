// vpn::TunvelPlugin: the method channel "vpn".
#pragma once

#include <flutter/encodable_value.h>
#include <flutter/method_call.h>
#include <flutter/method_result.h>
#include <flutter/plugin_registrar_windows.h>

#include <memory>

namespace vpn {

// Answered by "stopVpn" when the stop worker's thread cannot be started (ERROR_OUTOFMEMORY).
inline constexpr int kStopWorkerNotStarted = 14;

class TunvelPlugin : public flutter::Plugin {
 public:
  static void RegisterWithRegistrar(flutter::PluginRegistrarWindows* registrar);

  TunvelPlugin() = default;
  // Gives the view window its old procedure back and drops the listener and queued events.
  ~TunvelPlugin() override;
  TunvelPlugin(const TunvelPlugin&) = delete;
  TunvelPlugin& operator=(const TunvelPlugin&) = delete;

  void HandleMethodCall(const flutter::MethodCall<flutter::EncodableValue>& call,
                        std::unique_ptr<flutter::MethodResult<flutter::EncodableValue>> result);
};

// The handler set on "vpn": passes each call to the plugin, which the registrar owns.
struct MethodCallHandler {
  TunvelPlugin* plugin;
  void operator()(const flutter::MethodCall<flutter::EncodableValue>& call,
                  std::unique_ptr<flutter::MethodResult<flutter::EncodableValue>> result) const {
    plugin->HandleMethodCall(call, std::move(result));
  }
};

}  // namespace vpn
