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

// Nothing is sold on this platform: every method answers at once with a fixed value.
void XelPayPlugin::HandleMethodCall(
    const flutter::MethodCall<flutter::EncodableValue>& call,
    std::unique_ptr<flutter::MethodResult<flutter::EncodableValue>> result) {
  const std::string& name = call.method_name();
  if (name == "getPlatformVersion") {
    result->Success(flutter::EncodableValue(plugin_common::PlatformVersionText()));
  } else if (name == "addPayObserver") {
    result->Success();
  } else if (name == "deviceSupportIap") {
    result->Success(flutter::EncodableValue(false));
  } else if (name == "requestProductInfo") {
    result->Success(flutter::EncodableValue(std::string()));
  } else if (name == "payGoods") {
    result->Success(flutter::EncodableValue(std::string()));
  } else if (name == "restore") {
    result->Success();
  } else if (name == "finishTransaction") {
    result->Success();
  } else {
    result->NotImplemented();
  }
}

}  // namespace xel_pay
