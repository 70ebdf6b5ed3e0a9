#include "vorlent_plugin.h"

#include <flutter/standard_method_codec.h>

#include "plugin_common/platform_version.h"
#include "plugin_common/xel_logger.h"
#include "vorlent.h"

namespace vorlent {
namespace {

constexpr char kTag[] = "vorlent_plugin";

}  // namespace

void VorlentPlugin::RegisterWithRegistrar(flutter::PluginRegistrarWindows* registrar) {
  auto channel = std::make_unique<flutter::MethodChannel<flutter::EncodableValue>>(
      registrar->messenger(), "vorlent", &flutter::StandardMethodCodec::GetInstance());
  auto plugin = std::make_unique<VorlentPlugin>();
  channel->SetMethodCallHandler(MethodCallHandler{plugin.get()});
  registrar->AddPlugin(std::move(plugin));
}

void VorlentPlugin::HandleMethodCall(
    const flutter::MethodCall<flutter::EncodableValue>& call,
    std::unique_ptr<flutter::MethodResult<flutter::EncodableValue>> result) {
  const std::string& name = call.method_name();
  if (name == "getPlatformVersion") {
    result->Success(flutter::EncodableValue(plugin_common::PlatformVersionText()));
  } else if (name == "getDownLoadSpeed") {
    std::int64_t rate = 0;
    Vorlent::Instance()->GetSpeed(&rate, nullptr);
    XelLogger::Instance()->Log(0, "%s Download Traffic: %lld\n", XelLogPrefix(kTag).c_str(),
                               static_cast<long long>(rate));
    result->Success(flutter::EncodableValue(rate));
  } else if (name == "getUpLoadSpeed") {
    std::int64_t rate = 0;
    Vorlent::Instance()->GetSpeed(nullptr, &rate);
    XelLogger::Instance()->Log(0, "%s Upload Traffic: %lld\n", XelLogPrefix(kTag).c_str(),
                               static_cast<long long>(rate));
    result->Success(flutter::EncodableValue(rate));
  } else {
    result->NotImplemented();
  }
}

}  // namespace vorlent
