// vorlent::VorlentPlugin: the method channel "vorlent".
#pragma once

#include <flutter/encodable_value.h>
#include <flutter/method_call.h>
#include <flutter/method_channel.h>
#include <flutter/method_result.h>
#include <flutter/plugin_registrar_windows.h>

#include <memory>

namespace vorlent {

class VorlentPlugin : public flutter::Plugin {
 public:
  static void RegisterWithRegistrar(flutter::PluginRegistrarWindows* registrar);

  VorlentPlugin() = default;
  ~VorlentPlugin() override = default;
  VorlentPlugin(const VorlentPlugin&) = delete;
  VorlentPlugin& operator=(const VorlentPlugin&) = delete;

  void HandleMethodCall(const flutter::MethodCall<flutter::EncodableValue>& call,
                        std::unique_ptr<flutter::MethodResult<flutter::EncodableValue>> result);
};

// The handler set on "vorlent": passes each call to the plugin, which the registrar owns.
struct MethodCallHandler {
  VorlentPlugin* plugin;
  void operator()(const flutter::MethodCall<flutter::EncodableValue>& call,
                  std::unique_ptr<flutter::MethodResult<flutter::EncodableValue>> result) const {
    plugin->HandleMethodCall(call, std::move(result));
  }
};

}  // namespace vorlent
