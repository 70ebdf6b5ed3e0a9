// xel_windows_traymgr::XelWindowsTraymgrPlugin: the method channel "xel_windows_traymgr".
#pragma once

#include <flutter/encodable_value.h>
#include <flutter/method_call.h>
#include <flutter/method_channel.h>
#include <flutter/method_result.h>
#include <flutter/plugin_registrar_windows.h>

#include <memory>

namespace xel_windows_traymgr {

// The plugin's channel; registration replaces it, and the plugin calls into Dart through it.
extern std::unique_ptr<flutter::MethodChannel<flutter::EncodableValue>> g_channel;

class XelWindowsTraymgrPlugin : public flutter::Plugin {
 public:
  static void RegisterWithRegistrar(flutter::PluginRegistrarWindows* registrar);

  explicit XelWindowsTraymgrPlugin(flutter::PluginRegistrarWindows* registrar);
  ~XelWindowsTraymgrPlugin() override = default;
  XelWindowsTraymgrPlugin(const XelWindowsTraymgrPlugin&) = delete;
  XelWindowsTraymgrPlugin& operator=(const XelWindowsTraymgrPlugin&) = delete;

  void HandleMethodCall(const flutter::MethodCall<flutter::EncodableValue>& call,
                        std::unique_ptr<flutter::MethodResult<flutter::EncodableValue>> result);

 private:
  [[maybe_unused]] flutter::PluginRegistrarWindows* registrar_;  // owns this plugin
};

// The handler set on "xel_windows_traymgr": passes each call to the plugin, which the registrar
// owns.
struct MethodCallHandler {
  XelWindowsTraymgrPlugin* plugin;
  void operator()(const flutter::MethodCall<flutter::EncodableValue>& call,
                  std::unique_ptr<flutter::MethodResult<flutter::EncodableValue>> result) const {
    plugin->HandleMethodCall(call, std::move(result));
  }
};

}  // namespace xel_windows_traymgr
