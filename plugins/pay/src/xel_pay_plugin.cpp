#include "xel_pay_plugin.h"

#include <flutter/standard_method_codec.h>

#include "plugin_common/platform_version.h"

namespace xel_pay {

void XelPayPlugin::RegisterWithRegistrar(flutter::PluginRegistrarWindows* registrar) {
  auto channel = std::make_unique<flutter::MethodChannel<flutter::EncodableValue>>(
      registrar->messenger(), "xel_pay", &flutter::StandardMethodCodec::GetInstance());
  auto plugin = std::make_unique<XelPayPlugin>();
  channel->SetMethodCallHandler(MethodCallHandler{plugin.get()});
  registrar->AddPlugin(std::move(plugin));
}

// Only getPlatformVersion so far; every other name is answered NotImplemented.
void XelPayPlugin::HandleMethodCall(
    const flutter::MethodCall<flutter::EncodableValue>& call,
    std::unique_ptr<flutter::MethodResult<flutter::EncodableValue>> result) {
  if (call.method_name() == "getPlatformVersion") {
    result->Success(flutter::EncodableValue(plugin_common::PlatformVersionText()));
    return;
  }
  result->NotImplemented();
}

}  // namespace xel_pay
