#include "tunvel_plugin.h"

#include <flutter/method_channel.h>
#include <flutter/standard_method_codec.h>
#include <plog/Log.h>

#include <string>

#include "game/game_launch.h"
#include "orvane_srv/orvane_srv_dll.h"
#include "plugin_common/platform_version.h"
#include "service_control.h"
#include "stop_worker.h"
#include "text/log_text.h"
#include "vpn_event.h"
#include "win/windows.h"

namespace vpn {
namespace {

using flutter::EncodableValue;

// A call without a value and a call with a null value both carry no arguments.
bool HasArguments(const EncodableValue* arguments) {
  return arguments != nullptr && !arguments->IsNull();
}

const std::string* TextArgument(const EncodableValue* arguments) {
  return HasArguments(arguments) ? std::get_if<std::string>(arguments) : nullptr;
}

int Length(const std::string& text) { return static_cast<int>(text.size()); }

}  // namespace

void TunvelPlugin::RegisterWithRegistrar(flutter::PluginRegistrarWindows* registrar) {
  SubclassViewWindow(registrar);
  auto channel = std::make_unique<flutter::MethodChannel<EncodableValue>>(
      registrar->messenger(), "vpn", &flutter::StandardMethodCodec::GetInstance());
  auto plugin = std::make_unique<TunvelPlugin>();
  channel->SetMethodCallHandler(MethodCallHandler{plugin.get()});
  CreateEventChannel(registrar);
  registrar->AddPlugin(std::move(plugin));
}

TunvelPlugin::~TunvelPlugin() { ReleaseViewWindow(); }

// Names are compared in the table's order, exactly; each method answers once.
void TunvelPlugin::HandleMethodCall(const flutter::MethodCall<EncodableValue>& call,
                                    std::unique_ptr<flutter::MethodResult<EncodableValue>> result) {
  const std::string& method = call.method_name();
  const EncodableValue* arguments = call.arguments();

  if (method == "getPlatformVersion") {
    result->Success(EncodableValue(plugin_common::PlatformVersionText()));
    return;
  }
  if (method == "onInit") {
    PLOGI << "===== onInit";
    const int rpc = UiRpcInit();
    PLOGI << "onInit(): rpc start " << rpc;
    const int started = StartServiceByName(kServiceName);
    PLOGI << "onInit(): start service (BOOL) " << started;
    result->Success(EncodableValue(0));
    return;
  }
  if (method == "onDestroy") {
    PLOGI << "===== onDestroy";
    StopServiceByName(kServiceName);
    PLOGD << "stop rpc 1";
    UiRpcStop();
    PLOGD << "stop rpc 2";
    result->Success(EncodableValue(0));
    return;
  }
  if (method == "startVpn" || method == "reloadVpn") {
    const bool start = method == "startVpn";
    PLOGI << (start ? "===== startVpn" : "===== ReloadVpn");
    int ec = 0;
    if (!HasArguments(arguments)) {
      PLOGE << "No arguments received.";
      result->Success(EncodableValue(static_cast<int>(ERROR_INVALID_PARAMETER)));
      return;
    }
    if (const std::string* text = TextArgument(arguments)) {
      const int ret = start ? StartVpn(text->data(), Length(*text), &ec)
                            : ReloadVpn(text->data(), Length(*text), &ec);
      PLOGI << (start ? "StartVpn ret " : "ReloadVpn ret ") << ret << " ec " << ec;
    } else {
      PLOGI << "not Received string";
      // A value that is not a String is as unusable as none: never answered as a success.
      ec = ERROR_INVALID_PARAMETER;
    }
    result->Success(EncodableValue(ec));
    return;
  }
  if (method == "stopVpn") {
    PLOGI << "===== StopVpn";
    if (!StartStopVpnWorker()) {
      PLOGE << "stopVpn worker not started";
      result->Success(EncodableValue(kStopWorkerNotStarted));
      return;
    }
    result->Success(EncodableValue(0));
    return;
  }
  if (method == "pingNodes") {
    PLOGI << "===== pingNodes";
    if (const std::string* text = TextArgument(arguments)) {
      int ec = 0;
      const int ret = PingVpnNodes(text->data(), Length(*text), &ec);
      PLOGI << "pingNodes ret " << ret << " ec " << ec;
    } else if (HasArguments(arguments)) {
      PLOGE << "not Received string";
    }
    result->Success(EncodableValue("{\"nodes\":[]}"));
    return;
  }
  if (method == "setUserId") {
    PLOGI << "===== setUserId";
    if (const std::string* text = TextArgument(arguments)) {
      int ec = 0;
      const int ret = UniversalMessage(1, text->data(), Length(*text), &ec);
      PLOGI << "setUserId ret " << ret << " ec " << ec;
    }
    result->Success();
    return;
  }
  if (method == "queryGamePath") {
    PLOGI << "===== queryGamePath";
    if (const std::string* text = TextArgument(arguments))
      PLOGI << "queryGamePath: " << common::text::LogSafe(*text);
    result->Success(EncodableValue(flutter::EncodableList{
        EncodableValue("apple"), EncodableValue("banana"), EncodableValue("orange")}));
    return;
  }
  if (method == "openGame") {
    PLOGI << "===== openGame";
    const std::string* text = TextArgument(arguments);
    result->Success(EncodableValue(text != nullptr && game::OpenGame(*text)));
    return;
  }
  result->NotImplemented();
}

}  // namespace vpn
