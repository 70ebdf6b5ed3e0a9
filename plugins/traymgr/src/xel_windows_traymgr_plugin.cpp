#include "xel_windows_traymgr_plugin.h"

#include <flutter/standard_method_codec.h>

#include "plugin_common/platform_version.h"

namespace xel_windows_traymgr {

std::unique_ptr<flutter::MethodChannel<flutter::EncodableValue>> g_channel;

XelWindowsTraymgrPlugin::XelWindowsTraymgrPlugin(flutter::PluginRegistrarWindows* registrar)
    : registrar_(registrar) {}

void XelWindowsTraymgrPlugin::RegisterWithRegistrar(flutter::PluginRegistrarWindows* registrar) {
  g_channel = std::make_unique<flutter::MethodChannel<flutter::EncodableValue>>(
      registrar->messenger(), "xel_windows_traymgr", &flutter::StandardMethodCodec::GetInstance());
  auto plugin = std::make_unique<XelWindowsTraymgrPlugin>(registrar);
  g_channel->SetMethodCallHandler(MethodCallHandler{plugin.get()});
  registrar->AddPlugin(std::move(plugin));
}

// Only getPlatformVersion so far; every other name is answered NotImplemented.
void XelWindowsTraymgrPlugin::HandleMethodCall(
    const flutter::MethodCall<flutter::EncodableValue>& call,
    std::unique_ptr<flutter::MethodResult<flutter::EncodableValue>> result) {
  if (call.method_name() == "getPlatformVersion") {
    result->Success(flutter::EncodableValue(plugin_common::PlatformVersionText()));
    return;
  }
  result->NotImplemented();
}

}  // namespace xel_windows_traymgr
