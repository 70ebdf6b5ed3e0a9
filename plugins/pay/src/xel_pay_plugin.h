// xel_pay::XelPayPlugin: the method channel "xel_pay".
#pragma once

#include <flutter/encodable_value.h>
#include <flutter/method_call.h>
#include <flutter/method_channel.h>
#include <flutter/method_result.h>
#include <flutter/plugin_registrar_windows.h>

#include <memory>

namespace xel_pay {

class XelPayPlugin : public flutter::Plugin {
 public:
  static void RegisterWithRegistrar(flutter::PluginRegistrarWindows* registrar);

  XelPayPlugin() = default;
  ~XelPayPlugin() override = default;
  XelPayPlugin(const XelPayPlugin&) = delete;
  XelPayPlugin& operator=(const XelPayPlugin&) = delete;

  void HandleMethodCall(const flutter::MethodCall<flutter::EncodableValue>& call,
                        std::unique_ptr<flutter::MethodResult<flutter::EncodableValue>> result);
};

// The handler set on "xel_pay": passes each call to the plugin, which the registrar owns.
struct MethodCallHandler {
  XelPayPlugin* plugin;
  void operator()(const flutter::MethodCall<flutter::EncodableValue>& call,
                  std::unique_ptr<flutter::MethodResult<flutter::EncodableValue>> result) const {
    plugin->HandleMethodCall(call, std::move(result));
  }
};

}  // namespace xel_pay
